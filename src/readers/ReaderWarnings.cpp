/*
 * Holds one process-wide warning hook and passes reader warnings to it; the early-end helpers
 * build a row-count message and send it through that hook.
 */
#include "readers/ReaderWarnings.h"

#include "core/Format.h"

namespace tilvorn {

namespace {
// The function-local static is built on first use, so hooks set during other static initialisation
// still find it.
TReaderWarningHook& Hook() {
    static TReaderWarningHook hook;
    return hook;
}
}  // namespace

TReaderWarningHook SetReaderWarningHook(TReaderWarningHook hook) {
    // The old hook is moved out first, so the caller can put it back later.
    TReaderWarningHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

void ReaderWarning(const std::string& text, const std::string& caption) {
    if (Hook()) Hook()(text, caption);
}

std::string EarlyEndText(int64_t rowsRead, int64_t rows, bool restInPart) {
    const char* rest = restInPart ? " in full, the others only in part" : "";
    // With rowsRead 0 and restInPart, 3000 rows gives "its 3000 rows were read only in part".
    if (rowsRead < 1)
        return restInPart ? Format("The file ends early: its %d rows were read only in part", rows)
                          : Format("The file ends early: not one of its %d rows was read", rows);
    if (rowsRead == 1) return Format("The file ends early: only row 1 of %d was read%s", rows, rest);
    return Format("The file ends early: rows 1 to %d of %d were read%s", rowsRead, rows, rest);
}

void ReportEarlyEnd(int64_t rowsRead, int64_t rows, bool restInPart) {
    ReaderWarning(EarlyEndText(rowsRead, rows, restInPart), "Warning");
}

}  // namespace tilvorn
