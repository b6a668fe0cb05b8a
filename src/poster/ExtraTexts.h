// Texts of the window beyond the numbered interface list: tooltips, summaries and the new
// choices. The language files have no entries for them, and their numbered entries keep
// their meaning, so these come in the two languages the program ships, and the language of
// the texts in use picks one.
#pragma once
#include <string>

#include "poster/Texts.h"

namespace tilvorn {

enum class TTextLanguage { Russian, English };

/// Russian when the texts in use read as Russian (the built-in texts, or a file in
/// Cyrillic), English for every other language file.
TTextLanguage LanguageOf(const TInterfaceTexts& texts);

/// The extra texts, by what each one says. Add an entry before Count and a row to the table
/// in ExtraTexts.cpp.
enum class TExtraText {
    SmoothEnlargement,
    BlocksEnlargement,
    // The sheet window: its title, its cancel button and the paper sizes beside A4.
    SheetWindowTitle,
    CancelSheet,
    A3Portrait,
    A3Landscape,
    A5Portrait,
    A5Landscape,
    LetterPortrait,
    LetterLandscape,
    LegalPortrait,
    LegalLandscape,
    TabloidPortrait,
    TabloidLandscape,
    // Tooltips of the main window.
    SourceModeHint,
    OutputModeHint,
    SheetSetUpHint,
    PrintHint,
    PrintOffInSheetModeHint,
    PrintOffWithoutPrinterHint,
    CancelRunHint,
    AssemblyLabels,
    PosterSummary,  // %1 x %2 mm, %3 x %4 = %5 sheets of %6 x %7 mm, %8 pixels per inch
    SoftPrint,
    // Tooltips of the controls that have keys (the key is added after the text).
    OpenHint,
    ScanHint,
    PasteHint,
    SaveHint,
    HelpHint,
    DefaultsHint,
    WebPageHint,  // %1 the address
    // The way in: the empty preview, the captions of the mode bars.
    EmptyPreview,
    SourceFile,
    SourceScanner,
    SourceClipboard,
    OutputPrinter,
    OutputSheet,
    // Help, the web page, starting from the defaults, a failed open.
    GuideTitle,
    GuideMissing,  // %1 the page looked for
    NoBrowser,  // %1 the address
    DefaultsQuestion,
    DefaultsDone,
    OpenFailed,  // %1 the file, %2 the reason
    // After a run (%1.. as the Feedback unit fills them).
    NothingChosen,
    RunCancelled,
    RunFailed,
    SheetsSaved,  // %1 done, %2 chosen, %3 folder, %4 base name
    PdfWritten,  // %1 file, %2 done, %3 chosen
    PdfNotWritten,  // %1 done, %2 chosen
    JobsSent,  // %1 printer, %2 done, %3 chosen
    MapFirst,
    OpenFolder,  // the link after a save
    // A page list naming pages the poster does not have.
    PosterHasSheets,  // %1 pages
    PosterHasOneSheet,
    NoPage,  // %1 the page, %2 PosterHasSheets
    NoPages,  // %1 the pages, %2 PosterHasSheets
    NamesNoPage,  // %1 the text, %2 PosterHasSheets
    // The dots effect beside the enlargement: the effect, the dots' pitch, ink and shape.
    EffectNone,
    EffectDots,
    DotPitchSuffix,  // after the pitch between the dots in its spin box
    DotsBlack,
    DotsOneColour,
    DotsPictureColours,
    DotsCmyk,
    DotsRound,
    DotsSquare,
    DotColourTitle,
    Count  // not a text: the number of texts
};

/// The text in the given language, UTF-8.
const std::string& ExtraText(TExtraText text, TTextLanguage language);

}  // namespace tilvorn
