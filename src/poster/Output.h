// Producing the chosen sheets: each composed, then saved as a JPEG file or printed as a job
// of its own, the next ones made on worker threads meanwhile so that both cores work.
// Widgetless: the window's output buttons and tilvorn-cli poster run the same loop and differ
// only in their TOutputHost.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/DIB.h"
#include "poster/SheetLayout.h"

namespace tilvorn {

/// Answers of the batch prompt (the platform's message box results).
inline constexpr int kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5;

/// What a run needs from its surroundings.
class TOutputHost {
public:
    virtual ~TOutputHost() = default;
    /// Overall progress: position and maximum; sheet progress 0..3.
    virtual void OverallProgress(int64_t position, int64_t maximum) {}
    virtual void SheetProgress(int position) {}
    /// The batch prompt; answers kIdAbort, kIdRetry or kIdIgnore.
    virtual int BatchPrompt() { return kIdRetry; }
    /// After each sheet: lets other events through; answers true to stop the run.
    virtual bool Cancelled() { return false; }
    /// While a sheet in the making keeps the run waiting (from a quarter of a second on, every
    /// 50 ms): lets other events through; answers true to stop the run at once, the sheets in
    /// the making dropped.
    virtual bool Interrupted() { return false; }
    /// Each file written.
    virtual void Saved(const std::string& fileName) {}
};

enum class TOutputMode { Save, Print };

/// Composes and outputs every page of pages (ascending) in order; saving writes
/// SheetFileName(base, …), printing makes one job per sheet on platform::Printer(). Answers
/// the number of sheets output. With layout.Labels the assembly map comes first, saved as
/// BASE(map).JPG or printed as a job titled "(map)". An error ends the run and propagates; sheets output before
/// it stay. The next sheets are made on worker threads while one is output (two at a time), so
/// that both cores work; files are written and jobs printed in page order, and every call
/// of host comes from the calling thread. At most two sheets are in the making or waiting to be
/// printed at any time.
int64_t RunOutput(TOutputMode mode, const TSheetLayout& layout, TDIB& picture, const std::vector<int>& pages,
                  int colorDepth, const std::string& base, TOutputHost& host);

}  // namespace tilvorn
