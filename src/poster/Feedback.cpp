/*
 * Builds the texts the window shows after an output run and for a page list, in the given
 * language. Each picks an ExtraText and fills its %1..%9 placeholders with counts, paths or page
 * ranges through Fill. RunSummary puts the cancelled or failed word first, then the sentence for
 * the run's kind, then, outside PDF runs, the note that the map went first. PageListHint reports
 * pages beyond the last before it checks for a list that names no page at all.
 */
#include "poster/Feedback.h"

#include <algorithm>
#include <climits>
#include <filesystem>

namespace tilvorn {

namespace {

/// text with %1, %2, ... replaced by the arguments in order.
std::string Fill(const std::string& text, std::initializer_list<std::string> arguments) {
    // Only %1 to %9 are placeholders, so "%10" reads as %1 followed by "0". A placeholder with no
    // matching argument stays in the text as typed. For example, "%1 of %2" with {"7", "18"} gives
    // "7 of 18".
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const size_t n = size_t(text[i + 1] - '1');
            if (n < arguments.size()) {
                result += *(arguments.begin() + n);
                ++i;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

// Every text reaches the window through here, so a placeholder never filled shows up literally
// rather than failing.
std::string Say(TExtraText text, TTextLanguage language, std::initializer_list<std::string> arguments = {}) {
    return Fill(ExtraText(text, language), arguments);
}

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

// A print run has no folder. A base name or file without a folder part (such as "poster") means
// the current working directory, where relative paths land.
std::string OutputFolder(const TRunReport& report) {
    if (report.Kind == TRunKind::Print) return {};
    const std::filesystem::path folder = std::filesystem::path(report.Where).parent_path();
    return folder.empty() ? std::filesystem::current_path().string() : folder.string();
}

std::string RunSummary(const TRunReport& report, TTextLanguage language) {
    // With nothing chosen, neither the cancelled or failed prefix nor the map note is added.
    if (report.Chosen == 0) return Say(TExtraText::NothingChosen, language);
    const std::string done = std::to_string(report.Done), chosen = std::to_string(report.Chosen);
    std::string summary;
    if (report.End == TRunEnd::Cancelled) summary = Say(TExtraText::RunCancelled, language) + " ";
    if (report.End == TRunEnd::Failed) summary = Say(TExtraText::RunFailed, language) + " ";
    switch (report.Kind) {
        case TRunKind::Sheets:
            summary +=
                Say(TExtraText::SheetsSaved, language, {done, chosen, OutputFolder(report), BaseName(report.Where)});
            break;
        case TRunKind::Pdf:
            // A PDF that was not finished is not left behind.
            summary += report.End == TRunEnd::Finished
                ? Say(TExtraText::PdfWritten, language, {report.Where, done, chosen})
                : Say(TExtraText::PdfNotWritten, language, {done, chosen});
            break;
        case TRunKind::Print:
            summary += Say(TExtraText::JobsSent, language, {report.Where, done, chosen});
            break;
    }
    // The map note is left off for PDF runs.
    if (report.Map && report.Kind != TRunKind::Pdf) summary += "; " + Say(TExtraText::MapFirst, language);
    return summary;
}

std::string PageListHint(const std::string& text, const TSetAsString& pages, int64_t pageCount,
                         TTextLanguage language) {
    // The page count is clamped into int32 because the page set works in int32.
    const int32_t last = int32_t(std::clamp<int64_t>(pageCount, 0, INT32_MAX));
    const std::string poster = pageCount == 1 ? Say(TExtraText::PosterHasOneSheet, language)
                                              : Say(TExtraText::PosterHasSheets, language, {std::to_string(pageCount)});
    // The chosen numbers beyond the last page, as a list reads them ("20", "19-25,30").
    std::string beyond;
    // When the poster has INT32_MAX pages or more, no int32 page lies beyond it and the search is
    // skipped. For 18 pages and a list "19-25,30", beyond becomes "19-25,30".
    if (last < INT32_MAX)
        pages.ForEachRangeWithin(last + 1, INT32_MAX, [&](int32_t low, int32_t high) {
            if (!beyond.empty()) beyond += ",";
            beyond += std::to_string(low);
            if (high > low) beyond += "-" + std::to_string(high);
        });
    if (!beyond.empty()) {
        // A single number has neither comma nor dash, so "20" picks NoPage while "19-25" or
        // "20,30" picks NoPages.
        const bool one = beyond.find_first_of(",-") == std::string::npos;
        return Say(one ? TExtraText::NoPage : TExtraText::NoPages, language, {beyond, poster});
    }
    const bool blank = text.find_first_not_of(" \t") == std::string::npos;
    // This applies only when every page the list names lies beyond the poster or nothing parses as
    // a page. Blank text gives no hint at all, and neither does a poster without pages.
    if (!blank && pages.CountWithin(1, std::max(last, 1)) == 0 && last >= 1)
        return Say(TExtraText::NamesNoPage, language, {text, poster});
    return {};
}

}  // namespace tilvorn
