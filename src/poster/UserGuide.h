// Where the user guide is: HTML pages installed with the program under share/doc/tilvorn/, one
// folder per language (en/, ru/) beside the pictures they share.
#pragma once
#include <string>

#include "poster/ExtraTexts.h"

namespace tilvorn {

/// The guide's page in language for a program in programDir (share/doc/tilvorn/ beside the
/// bin/ folder, as installed or as in the build tree), else the page in the other shipped
/// language; empty when neither is there.
std::string UserGuidePage(const std::string& programDir, TTextLanguage language);

/// Where the guide's page in language is looked for, found or not.
std::string UserGuidePlace(const std::string& programDir, TTextLanguage language);

}  // namespace tilvorn
