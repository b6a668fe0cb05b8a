/*
 * Locates the HTML user guide. UserGuidePlace builds one language's index.html path under
 * share/doc/tilvorn beside the program's parent folder. UserGuidePage tries the asked language,
 * then the other, and returns the first path that is a regular file.
 */
#include "poster/UserGuide.h"

#include <filesystem>

namespace tilvorn {

std::string UserGuidePlace(const std::string& programDir, TTextLanguage language) {
    const char* folder = language == TTextLanguage::Russian ? "ru" : "en";
    return (std::filesystem::path(programDir) / ".." / "share" / "doc" / "tilvorn" / folder / "index.html")
        .lexically_normal()
        .string();
}

std::string UserGuidePage(const std::string& programDir, TTextLanguage language) {
    const TTextLanguage other = language == TTextLanguage::Russian ? TTextLanguage::English : TTextLanguage::Russian;
    for (TTextLanguage candidate : {language, other}) {
        const std::string page = UserGuidePlace(programDir, candidate);
        std::error_code error;
        // The error_code form turns an unreadable place into "not found" instead of throwing.
        if (std::filesystem::is_regular_file(page, error)) return page;
    }
    return {};
}

}  // namespace tilvorn
