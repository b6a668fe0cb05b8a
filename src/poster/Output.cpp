#include "poster/Output.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <mutex>

#include "core/Files.h"
#include "platform/Printer.h"
#include "poster/Marks.h"
#include "poster/OutputFiles.h"
#include "poster/SheetComposition.h"
#include "poster/SheetJpeg.h"

namespace tilvorn {

namespace {

void PrintSheet(const TSheetLayout& l, TDIB& sheet, const std::string& title) {
    platform::TPrinter& printer = platform::Printer();
    printer.SetTitle(title);
    printer.BeginDoc();
    try {
        // One dot beyond the paper's physical corner on each axis.
        printer.Draw(-l.OffsetLeftPx - 1, -l.OffsetTopPx - 1, sheet);
        printer.EndDoc();
    } catch (...) {
        printer.Abort();
        throw;
    }
}

// Sheets in the making or waiting to be output at a time: two cores busy, memory for two sheets.
constexpr size_t kSheetsAtATime = 2;
// A sheet that keeps the run waiting this long lets events through, then at every poll.
constexpr auto kQuietWait = std::chrono::milliseconds(250);
constexpr auto kPoll = std::chrono::milliseconds(50);

// Things a run uses again from sheet to sheet: fresh memory costs the system a page fault and
// a cleared page for every 4 KB of it. Taken and given back on any thread.
template <class T>
class TSpares {
public:
    std::unique_ptr<T> Take() {
        const std::lock_guard<std::mutex> lock(lock_);
        if (spares_.empty()) return std::make_unique<T>();
        std::unique_ptr<T> spare = std::move(spares_.back());
        spares_.pop_back();
        return spare;
    }
    void GiveBack(std::unique_ptr<T> spare) {
        if (!spare) return;
        const std::lock_guard<std::mutex> lock(lock_);
        spares_.push_back(std::move(spare));
    }

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<T>> spares_;
};

// One sheet made on a worker thread: composed and, when saving, encoded (the pixels then go
// back to the spare sheets).
struct TSheetJob {
    int Page = 0;
    std::unique_ptr<TDIB> Sheet;
    std::unique_ptr<TSheetScratch> Scratch;
    std::unique_ptr<TSheetBytes> Jpeg;
    std::atomic<int> Steps{0};  // of the composition, 0..3
    std::future<void> Done;
};

// The sheets of a run in the making, oldest first. Leaving it stops and waits for them all.
class TSheetWorks {
public:
    TSheetWorks(TOutputMode mode, const TSheetLayout& layout, TDIB& picture, int colorDepth)
        : mode_(mode), layout_(layout), picture_(picture), depth_(colorDepth) {}
    ~TSheetWorks() { StopAll(); }
    TSheetWorks(const TSheetWorks&) = delete;
    TSheetWorks& operator=(const TSheetWorks&) = delete;

    void Start(int page) {
        auto job = std::make_unique<TSheetJob>();
        job->Page = page;
        job->Sheet = sheets_.Take();
        job->Scratch = scratches_.Take();
        if (mode_ == TOutputMode::Save) job->Jpeg = jpegs_.Take();
        TSheetJob* j = job.get();
        jobs_.push_back(std::move(job));
        j->Done = std::async(std::launch::async, [this, j] {
            ComposeSheet(
                layout_, picture_, j->Page, depth_, *j->Sheet, [j](int s) { j->Steps = s; }, &stop_, j->Scratch.get());
            scratches_.GiveBack(std::move(j->Scratch));
            if (mode_ == TOutputMode::Save) {
                EncodeSheetJpeg(*j->Sheet, *j->Jpeg, &stop_);
                sheets_.GiveBack(std::move(j->Sheet));
            }
        });
    }
    void GiveBackJpeg(std::unique_ptr<TSheetBytes> jpeg) { jpegs_.GiveBack(std::move(jpeg)); }
    size_t Count() const { return jobs_.size(); }
    TSheetJob& Oldest() { return *jobs_.front(); }
    void DropOldest() {
        TSheetJob& oldest = *jobs_.front();
        sheets_.GiveBack(std::move(oldest.Sheet));
        scratches_.GiveBack(std::move(oldest.Scratch));
        jpegs_.GiveBack(std::move(oldest.Jpeg));
        jobs_.pop_front();
    }
    void StopAll() {
        stop_ = true;
        for (auto& job : jobs_)
            if (job->Done.valid()) job->Done.wait();
        jobs_.clear();
        stop_ = false;
    }

private:
    TOutputMode mode_;
    const TSheetLayout& layout_;
    TDIB& picture_;
    int depth_;
    std::atomic<bool> stop_{false};
    TSpares<TDIB> sheets_;
    TSpares<TSheetScratch> scratches_;
    TSpares<TSheetBytes> jpegs_;
    std::deque<std::unique_ptr<TSheetJob>> jobs_;
};

// Waits for the job, passing its steps on as they are made; false when the host interrupts.
bool AwaitSheet(TSheetJob& job, TOutputHost& host, int64_t& position, int64_t maximum) {
    const auto start = std::chrono::steady_clock::now();
    int reported = 0;
    for (;;) {
        const bool ready = job.Done.wait_for(kPoll) == std::future_status::ready;
        for (const int steps = job.Steps; reported < steps;) {
            host.SheetProgress(++reported);
            host.OverallProgress(++position, maximum);
        }
        if (ready) return true;
        if (std::chrono::steady_clock::now() - start >= kQuietWait && host.Interrupted()) return false;
    }
}

}  // namespace

int64_t RunOutput(TOutputMode mode, const TSheetLayout& layout, TDIB& picture, const std::vector<int>& pages,
                  int colorDepth, const std::string& base, TOutputHost& host) {
    CheckSheetMemory(layout, colorDepth);
    if (mode == TOutputMode::Save) RemoveLeftoverPartFiles(base + "(");
    const int64_t maximum = int64_t(pages.size()) * 3;
    int64_t position = 0;
    host.OverallProgress(position, maximum);
    bool batchPrompt = true;
    int64_t done = 0;
    PrepareForSheets(picture);  // from here on the workers only read the picture
    TSheetWorks works(mode, layout, picture, colorDepth);
    size_t next = 0;
    auto startSheets = [&] {
        while (works.Count() < kSheetsAtATime && next < pages.size()) works.Start(pages[next++]);
    };
    startSheets();
    if (layout.Labels && !pages.empty()) {
        TDIB map;
        ComposeAssemblyMap(layout, picture, pages, colorDepth, map);
        if (mode == TOutputMode::Save) {
            WriteSheetJpeg(map, MapFileName(base));
            host.Saved(MapFileName(base));
        } else {
            PrintSheet(layout, map, kMapJobTitle);
        }
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        const int page = pages[i];
        host.SheetProgress(0);
        if (!AwaitSheet(works.Oldest(), host, position, maximum)) break;
        works.Oldest().Done.get();  // a worker's error ends the run here, after the sheets before it
        bool abort = false;
        if (mode == TOutputMode::Save) {
            // The next sheet starts while this one is written; its buffer goes back after.
            std::unique_ptr<TSheetBytes> jpeg = std::move(works.Oldest().Jpeg);
            works.DropOldest();
            startSheets();
            const std::string fileName = SheetFileName(base, page, layout.Columns);
            WriteFileBeside(*jpeg, fileName);
            works.GiveBackJpeg(std::move(jpeg));
            host.Saved(fileName);
        } else {
            PrintSheet(layout, *works.Oldest().Sheet, PrintJobTitle(page, layout.Columns));
            works.DropOldest();
            if (BatchPromptDue(page, layout.Columns) && batchPrompt) {
                int answer = host.BatchPrompt();
                if (answer == kIdAbort) abort = true;
                if (answer == kIdIgnore) batchPrompt = false;
            }
            if (!abort) startSheets();
        }
        ++done;
        if (abort) break;
        position = int64_t(i + 1) * 3;
        host.OverallProgress(position, maximum);
        if (host.Cancelled()) break;
    }
    works.StopAll();
    host.SheetProgress(0);
    host.OverallProgress(0, maximum);
    return done;
}

}  // namespace tilvorn
