// The dots effect against the smooth sheets of the same poster in the same run: saving the
// sheets of a poster made from a 640 × 480 photo (smooth, then dots of each ink, then ever
// smaller dots, with each run's peak memory); the PDF of a 3 × 2 m poster of 5 mm dots; and
// Poppler drawing one of its pages at 300 DPI next to a page of the smooth poster's PDF.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "image/DIB.h"
#include "poster/Geometry.h"
#include "poster/Marks.h"
#include "poster/Output.h"
#include "poster/PosterPdf.h"

namespace tilvorn {
namespace {

// A photo's kind of picture: smooth shading with some noise.
std::unique_ptr<TDIB> Photo(int width, int height) {
    auto picture = std::make_unique<TDIB>();
    picture->PixelFormat = pf888;
    picture->SetSize(width, height, 24);
    uint32_t seed = 777;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x * 3] = uint8_t(x * 255 / width + (seed >> 29));
            row[x * 3 + 1] = uint8_t(y * 255 / height + (seed >> 28 & 7));
            row[x * 3 + 2] = uint8_t((x * y / 7) % 256);
        }
    }
    return picture;
}

// A4 sheets at 300 DPI, the poster widthMm wide.
TSheetLayout PosterOf(TDIB& picture, int widthMm) {
    TSheetGeometry sheet = SheetFromPaper(210, 297, PxPerMmFromDpi(300));
    TMarginsAndOverlaps lengths;
    TPosterSize size;
    size.NewWidth = widthMm;
    size.NewHeight = FollowProportion(size.NewWidth, picture.Width(), picture.Height());
    TLayout layout = ComputeLayout(sheet, lengths, size, picture.Width(), picture.Height());
    return SheetLayoutOf(sheet, layout);
}

std::vector<int> AllPages(const TSheetLayout& l, int64_t rows) {
    std::vector<int> pages;
    for (int p = 1; p <= l.Columns * rows; ++p) pages.push_back(p);
    return pages;
}

double PeakMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The sheets' look by argument: 0 smooth; dots of 8 mm in 1 black, 2 the picture's colours,
// 3 CMYK; black dots of 4 3 mm, 5 1 mm.
void SetLook(TSheetLayout& l, int64_t look) {
    static const THalftoneInk kInks[] = {THalftoneInk::Black, THalftoneInk::Black, THalftoneInk::Picture,
                                         THalftoneInk::Cmyk,  THalftoneInk::Black, THalftoneInk::Black};
    static const double kDots[] = {0, 8, 8, 8, 3, 1};
    l.Halftone.DotMm = kDots[look];
    l.Halftone.Ink = kInks[look];
}

// Saving the eight sheets of a 0.75 m poster (4 × 2 sheets) made from a 640 × 480 photo.
void BM_SaveSheets(benchmark::State& state) {
    auto picture = Photo(640, 480);
    TSheetLayout layout = PosterOf(*picture, 750);
    SetLook(layout, state.range(0));
    const std::vector<int> pages = AllPages(layout, 2);
    const std::string dir = (std::filesystem::temp_directory_path() / "tilvorn-bench-halftone").string();
    std::filesystem::create_directories(dir);
    TOutputHost host;
    ResetPeak();
    const double before = PeakMegabytes();
    for (auto _ : state) RunOutput(TOutputMode::Save, layout, *picture, pages, 24, dir + "/s", host);
    state.counters["sheets"] = double(pages.size());
    state.counters["run_peak_MB"] = PeakMegabytes() - before;
    state.counters["sheet_MB"] = double(layout.SheetWidthPx) * layout.SheetHeightPx * 3 / 1048576.0;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveSheets)
    ->DenseRange(0, 5)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The PDF of every sheet of a 3 × 2 m poster: 5 mm dots (argument 0: black, 1: CMYK), or
// (argument 2) the smooth poster, each page a part of the picture.
void WriteBigPoster(int64_t look, const std::string& pdf, TSheetLayout& layout) {
    auto picture = Photo(640, 427);
    layout = PosterOf(*picture, 3000);
    layout.Halftone.DotMm = look == 2 ? 0 : 5;
    layout.Halftone.Ink = look == 1 ? THalftoneInk::Cmyk : THalftoneInk::Black;
    TOutputHost host;
    WritePosterPdf(layout, *picture, TPictureOrigin{}, AllPages(layout, RowsOf(layout)), 24, pdf, host);
}

void BM_PdfOfA3x2mPoster(benchmark::State& state) {
    const std::string dir = (std::filesystem::temp_directory_path() / "tilvorn-bench-halftone-pdf").string();
    std::filesystem::create_directories(dir);
    TSheetLayout layout;
    for (auto _ : state) WriteBigPoster(state.range(0), dir + "/poster.pdf", layout);
    state.counters["pdf_MB"] = double(std::filesystem::file_size(dir + "/poster.pdf")) / 1e6;
    state.counters["pages"] = double(layout.Columns * RowsOf(layout));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PdfOfA3x2mPoster)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// pdftoppm -r 300 drawing one page (the second) of that PDF into a PPM file.
void BM_PdftoppmRendersAPage(benchmark::State& state) {
    const std::string dir = (std::filesystem::temp_directory_path() / "tilvorn-bench-halftone-ppm").string();
    std::filesystem::create_directories(dir);
    TSheetLayout layout;
    WriteBigPoster(state.range(0), dir + "/poster.pdf", layout);
    const std::string command = "pdftoppm -r 300 -f 2 -l 2 '" + dir + "/poster.pdf' '" + dir + "/page' 2>/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("pdftoppm failed (poppler-utils installed?)");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PdftoppmRendersAPage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
}  // namespace tilvorn

BENCHMARK_MAIN();
