// What the window says after something is done: the summary of an output run for the status
// bar, and the hint for a page list that names pages the poster does not have. In the
// language of the texts in use.
#pragma once
#include <cstdint>
#include <string>

#include "poster/ExtraTexts.h"
#include "poster/SetAsString.h"

namespace tilvorn {

enum class TRunKind { Sheets, Pdf, Print };
enum class TRunEnd { Finished, Cancelled, Failed };

struct TRunReport {
    TRunKind Kind = TRunKind::Sheets;
    TRunEnd End = TRunEnd::Finished;
    int64_t Chosen = 0;  // sheets the run was to make
    int64_t Done = 0;  // sheets saved, written or sent
    bool Map = false;  // the assembly map went first
    /// Sheets: the base name as given; Pdf: the file; Print: the printer.
    std::string Where;
};

/// "Cancelled. Print jobs sent to Office: 7 of 18 sheets." and the like.
std::string RunSummary(const TRunReport& report, TTextLanguage language);

/// The folder a run's files went to (the folder of its base name or file).
std::string OutputFolder(const TRunReport& report);

/// For a page list on a poster of pageCount pages: "No page 20: the poster has 18 sheets"
/// when it names pages beyond the last, a hint that it names no page when nothing of it is a
/// page of the poster (text as typed), else empty.
std::string PageListHint(const std::string& text, const TSetAsString& pages, int64_t pageCount, TTextLanguage language);

}  // namespace tilvorn
