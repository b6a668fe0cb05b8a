// How a reader's warning reaches the user: data a reader can still use but that is not
// whole (a JPEG strip that ends early). The reader framework owns the hook; the window
// shows the warning in a message box, tilvorn-cli prints it. With no hook it is dropped.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace tilvorn {

using TReaderWarningHook = std::function<void(const std::string& text, const std::string& caption)>;

/// Installs hook (an empty one drops warnings) and answers the one it replaces.
TReaderWarningHook SetReaderWarningHook(TReaderWarningHook hook);

/// Hands a warning to the hook. Whatever the hook raises reaches the caller.
void ReaderWarning(const std::string& text, const std::string& caption);

/// "The file ends early: rows 1 to 1834 of 3000 were read" for a file whose data stop before
/// its picture does; the rows after those read are not the file's.
/// With restInPart the rows after those (of a file stored in several passes) hold what the
/// earlier passes gave them: "…were read in full, the others only in part".
std::string EarlyEndText(int64_t rowsRead, int64_t rows, bool restInPart = false);
/// Hands EarlyEndText to the hook as a warning: a reader that shows what a cut-off file holds
/// calls it once, after its last row.
void ReportEarlyEnd(int64_t rowsRead, int64_t rows, bool restInPart = false);

/// Installs a hook for one scope and puts the previous one back at its end.
class ScopedReaderWarningHook {
public:
    explicit ScopedReaderWarningHook(TReaderWarningHook hook) : previous_(SetReaderWarningHook(std::move(hook))) {}
    ~ScopedReaderWarningHook() { SetReaderWarningHook(std::move(previous_)); }
    ScopedReaderWarningHook(const ScopedReaderWarningHook&) = delete;
    ScopedReaderWarningHook& operator=(const ScopedReaderWarningHook&) = delete;

private:
    TReaderWarningHook previous_;
};

}  // namespace tilvorn
