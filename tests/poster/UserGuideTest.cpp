// The user guide is found beside the program in the language of the texts in use, and the
// shipped pages show pictures and link pages that are there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "poster/UserGuide.h"
#include "support/TestSupport.h"

namespace tilvorn {
namespace {

namespace fs = std::filesystem;

// Each case builds a fresh prefix with a bin folder and the chosen language folders under
// share/doc/tilvorn, then asks UserGuidePage for one language.
TEST(UserGuide, ThePageInTheLanguageInUseElseTheOtherOne) {
    struct Case {
        bool english, russian;
        TTextLanguage asked;
        const char* found;  // the language folder found, or "" for none
    };
    // The asked language wins when its page exists, otherwise the other language's page is
    // returned, and with neither an empty string.
    const Case cases[] = {
        {true, true, TTextLanguage::English, "en"},  {true, true, TTextLanguage::Russian, "ru"},
        {true, false, TTextLanguage::Russian, "en"}, {false, true, TTextLanguage::English, "ru"},
        {false, false, TTextLanguage::English, ""},
    };
    // The counter gives each case its own temporary folder, so pages made for an earlier case
    // cannot be found.
    int serial = 0;
    for (const Case& c : cases) {
        const fs::path prefix = test::TempDir("guide" + std::to_string(++serial));
        fs::create_directories(prefix / "bin");
        for (auto [present, folder] : {std::pair{c.english, "en"}, std::pair{c.russian, "ru"}}) {
            if (!present) continue;
            fs::create_directories(prefix / "share" / "doc" / "tilvorn" / folder);
            // Any content will do; the lookup needs only the file to be there.
            std::ofstream(prefix / "share" / "doc" / "tilvorn" / folder / "index.html") << "<html></html>";
        }
        // Given the bin folder, the page is looked for one level up, under
        // share/doc/tilvorn/<language>/index.html.
        const std::string page = UserGuidePage((prefix / "bin").string(), c.asked);
        const std::string expected =
            *c.found ? (prefix / "share" / "doc" / "tilvorn" / c.found / "index.html").string() : std::string();
        // The serial in the message identifies the failing case.
        EXPECT_EQ(page, expected) << serial;
    }
}

TEST(UserGuide, ThePlaceLookedAtIsUnderTheProgramsPrefix) {
    // UserGuidePlace builds the path without checking the disk, and a trailing slash on the bin
    // folder gives the same prefix.
    EXPECT_EQ(UserGuidePlace("/usr/bin", TTextLanguage::Russian), "/usr/share/doc/tilvorn/ru/index.html");
    EXPECT_EQ(UserGuidePlace("/opt/t/bin/", TTextLanguage::English), "/opt/t/share/doc/tilvorn/en/index.html");
}

// Every picture and page the shipped guide refers to is shipped beside it.
TEST(UserGuide, TheShippedPagesReferToFilesThatAreThere) {
    // TILVORN_SOURCE_DIR is a macro fixed at build time, so the pages checked are those in the
    // source tree.
    const fs::path guide = fs::path(TILVORN_SOURCE_DIR) / "data" / "guide";
    // Captures src and href values containing no quote, '#' or ':'. This leaves out anchors and
    // links with a scheme, so only relative file references are checked.
    const std::regex reference(R"re((?:src|href)="([^"#:]+)")re");
    for (const char* language : {"en", "ru"}) {
        const fs::path page = guide / language / "index.html";
        ASSERT_TRUE(fs::is_regular_file(page)) << page;
        std::stringstream text;
        text << std::ifstream(page).rdbuf();
        const std::string html = text.str();
        // Each page must declare its own language in its html tag.
        EXPECT_NE(html.find(std::string("<html lang=\"") + language + "\">"), std::string::npos) << page;
        int pictures = 0;
        for (std::sregex_iterator m(html.begin(), html.end(), reference), end; m != end; ++m) {
            // Resolved against the page's folder and normalised, so references starting with ../
            // are checked at the place they really point to.
            const fs::path target = (page.parent_path() / (*m)[1].str()).lexically_normal();
            EXPECT_TRUE(fs::is_regular_file(target)) << page << " refers to " << target;
            // Only PNG references count toward the two pictures each page must show.
            if (target.extension() == ".png") ++pictures;
        }
        EXPECT_GE(pictures, 2) << page << ": the window and the gluing";
    }
}

}  // namespace
}  // namespace tilvorn
