// The picture chain as every caller takes it (the window, tilvorn-cli, the benchmarks), the
// printer's sheet, the output's layout from a recomputation, and the readers' warning hook.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "platform/DocumentRenderer.h"
#include "poster/SheetLayout.h"
#include "poster/PrinterSheet.h"
#include "poster/Sources.h"
#include "readers/JpegFile.h"
#include "readers/ReaderWarnings.h"
#include "support/RecordingPrinter.h"
#include "support/TestSupport.h"

using namespace tilvorn;
using namespace tilvorn::test;

namespace {

/// Records what the chain does to a window.
class TRecordingWindow : public TDocumentWindow {
public:
    // Owns the current picture, and SourceImage hands out a raw pointer to it. The failure test
    // compares that pointer before and after to prove the picture object was kept.
    std::unique_ptr<TDIB> picture;
    // Every position passed to SetProgress, in call order. The counts tell a rendered document,
    // which reports stages, from a read picture, which reports none.
    std::vector<int> progress;
    // Counts calls to ReplaceSourceImage, so a test can check that one successful open replaces
    // the picture exactly once.
    int replaced = 0;
    // The progress maximum, message pumping, new width and split mode are accepted and ignored;
    // only progress positions and the picture are recorded.
    void SetProgressMax(int) override {}
    void SetProgress(int position) override { progress.push_back(position); }
    void ProcessMessages() override {}
    TDIB* SourceImage() override { return picture.get(); }
    void ReplaceSourceImage(std::unique_ptr<TDIB> newPicture) override {
        picture = std::move(newPicture);
        ++replaced;
    }
    void SetNewWidth(int) override {}
    void SelectSplitModeAsIs() override {}
};

// Pixel callback for the scripted renderer. It ignores all four arguments and returns the same
// value every time, so two drawings of one page match byte for byte.
uint32_t Grey(int, int, int, int) { return 0x808080; }

}  // namespace

// Three inputs (a JPEG, an 8-bit bitmap and a file known only to the scripted renderer) go through
// OpenPictureFile into a window and through LoadPictureFile without one, and the two results must
// agree.
TEST(PictureChain, PicturesAreReadAndOtherFilesRenderedForEveryCaller) {
    platform::TScriptedDocumentRenderer renderer;
    // The file holds just four bytes. What gets drawn comes from the script registered for this
    // path below.
    const std::string pdf = TempDir("chain") + "/page.pdf";
    WriteFileBytes(pdf, {'%', 'P', 'D', 'F'});
    // Script for that path: size 20 x 30 and the grey callback. The case table expects 120 x 180,
    // six times that size in each direction.
    renderer.scripts[pdf] = {{20, 30}, Grey, "", ""};

    struct Case {
        std::string file;
        // A height of 0 means the height is not checked; the bitmap case asserts only its width of
        // 40.
        int width, height, bits;
        size_t progressSteps;  // a rendered document goes through its stages, a read picture not
    } cases[] = {
        {DataPath("app/rgb.jpg"), ReadJpegFile(DataPath("app/rgb.jpg"))->Width(),
         ReadJpegFile(DataPath("app/rgb.jpg"))->Height(), 24, 0},
        {DataPath("app/palette8.bmp"), 40, 0, 8, 0},
        {pdf, 120, 180, 24, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TRecordingWindow window;
        // A successful open must hand the new picture to the window through exactly one
        // ReplaceSourceImage call.
        OpenPictureFile(window, c.file, renderer);
        ASSERT_TRUE(window.picture);
        EXPECT_EQ(window.replaced, 1);
        EXPECT_EQ(window.picture->Width(), c.width);
        // The zero height in the table switches this check off.
        if (c.height) {
            EXPECT_EQ(window.picture->Height(), c.height);
        }
        EXPECT_EQ(window.picture->BitCount(), c.bits);
        // Rendering must report at least the listed number of positions. A read picture must
        // report none at all, so for it the bound is tightened to emptiness.
        EXPECT_GE(window.progress.size(), c.progressSteps);
        if (!c.progressSteps) {
            EXPECT_TRUE(window.progress.empty());
        }

        // Without a window the same picture comes back.
        std::unique_ptr<TDIB> loaded = LoadPictureFile(c.file, renderer);
        EXPECT_EQ(loaded->Width(), window.picture->Width());
        EXPECT_EQ(loaded->Height(), window.picture->Height());
        EXPECT_EQ(loaded->BitCount(), window.picture->BitCount());
        // Compares only the top row, Width x BitCount / 8 bytes: 40 bytes for the 8-bit bitmap and
        // three bytes per pixel for 24-bit pictures. Any padding at the end of the row is left
        // out.
        EXPECT_EQ(
            std::memcmp(loaded->TopRow(), window.picture->TopRow(), size_t(loaded->Width()) * loaded->BitCount() / 8),
            0);
    }
    // Every document the renderer opened along either path must have been closed again by now.
    EXPECT_EQ(renderer.openDocuments, 0);
}

// A 4-byte file starting with BM is too short to be a bitmap and fails with the core Exception.
// The unknown extension goes to the renderer, which has no script for it and throws
// EDocumentError.
TEST(PictureChain, FailuresLeaveTheWindowsPictureAndNameTheReason) {
    platform::TScriptedDocumentRenderer renderer;
    const std::string dir = TempDir("chainfail");
    const std::string badBitmap = dir + "/bad.bmp", unknown = dir + "/letter.xyz";
    WriteFileBytes(badBitmap, {'B', 'M', 0, 0});
    WriteFileBytes(unknown, {'x'});
    TRecordingWindow window;
    // A 3 x 2 picture is set in advance and its address kept. After both failures the window must
    // still hold that very object, so a failed open neither replaces nor frees it.
    window.picture = std::make_unique<TDIB>();
    window.picture->SetSize(3, 2, 24);
    TDIB* before = window.picture.get();
    EXPECT_THROW(OpenPictureFile(window, badBitmap, renderer), Exception);
    EXPECT_THROW(OpenPictureFile(window, unknown, renderer), platform::EDocumentError);
    EXPECT_EQ(window.picture.get(), before);
    EXPECT_THROW(LoadPictureFile(unknown, renderer), platform::EDocumentError);
}

TEST(DocumentRenderer, WithoutTheProgramsOwnNothingIsDrawnAndTheFileIsNamed) {
    // These tests never install the Qt renderer: the one in use draws nothing.
    try {
        // With no renderer installed, Open throws. The message names only the file's last path
        // component, not its folder.
        platform::DocumentRenderer().Open("/some/where/letter.docx");
        FAIL() << "a renderer was installed";
    } catch (const platform::EDocumentError& e) {
        EXPECT_STREQ(e.what(), "Cannot open \"letter.docx\": nothing installed here can draw this kind of file.");
    }
    platform::TScriptedDocumentRenderer scripted;
    scripted.scripts["a.pdf"] = {{2, 2}, Grey, "", ""};
    {
        // The scripted renderer is in use only for this block, and Open succeeds while it is.
        platform::ScopedDocumentRenderer use(scripted);
        EXPECT_TRUE(platform::DocumentRenderer().Open("a.pdf"));
    }
    // Once the scope ends, the previous renderer is back and the same path fails again.
    EXPECT_THROW(platform::DocumentRenderer().Open("a.pdf"), platform::EDocumentError);
}

TEST(PrinterSheet, ReadsTheEightCapabilitiesOfTheCurrentPrinter) {
    platform::TRecordingPrinter printer;
    // A4 at 600 dpi with strips of 100 dots left and right, 150 at top and bottom.
    printer.AddDevice(platform::TRecordingPrinter::MakeDevice("Office", 600, 4960, 7016, 100, 150, 100, 150));
    TPrinterCaps caps = ReadPrinterCaps(printer);
    EXPECT_EQ(caps.LogPixelsX, 600);
    EXPECT_EQ(caps.LogPixelsY, 600);
    EXPECT_EQ(caps.PhysicalWidth, 4960);
    EXPECT_EQ(caps.PhysicalHeight, 7016);
    EXPECT_EQ(caps.PhysicalOffsetX, 100);
    EXPECT_EQ(caps.PhysicalOffsetY, 150);
    // The printable area is the physical size minus both strips: 4960 - 2 x 100 = 4760 across and
    // 7016 - 2 x 150 = 6716 down.
    EXPECT_EQ(caps.HorzRes, 4960 - 200);
    EXPECT_EQ(caps.VertRes, 7016 - 300);
    // SheetOfPrinter must match SheetFromPrinter applied to the read caps. It also yields the
    // right and bottom strips, which the caps hold only as physical size minus offset minus
    // resolution: 4960 - 100 - 4760 = 100.
    TSheetGeometry sheet = SheetOfPrinter(printer);
    TSheetGeometry expected = SheetFromPrinter(caps);
    EXPECT_EQ(sheet.SheetWidthPx, expected.SheetWidthPx);
    EXPECT_EQ(sheet.OffsetRightPx, 100);
    EXPECT_EQ(sheet.OffsetBottomPx, 150);
}

TEST(SheetLayout, TakesEveryFieldFromTheSheetAndTheRecomputation) {
    // The offsets are set by hand to values the layout could not produce, so the checks show they
    // are copied from the sheet.
    TSheetGeometry sheet = SheetFromPaper(210, 297, PxPerMmFromDpi(300));
    sheet.OffsetLeftPx = 7;
    sheet.OffsetTopPx = 9;
    TMarginsAndOverlaps lengths;
    TLayout layout = ComputeLayout(sheet, lengths, {1000, 667}, 3000, 2000);
    TSheetLayout s = SheetLayoutOf(sheet, layout);
    EXPECT_EQ(s.SheetWidthPx, sheet.SheetWidthPx);
    EXPECT_EQ(s.SheetHeightPx, sheet.SheetHeightPx);
    EXPECT_EQ(s.OffsetLeftPx, 7);
    EXPECT_EQ(s.OffsetTopPx, 9);
    EXPECT_EQ(s.MarginXPx, layout.Conversion.MarginXPx);
    EXPECT_EQ(s.OverlapYPx, layout.Conversion.OverlapYPx);
    EXPECT_EQ(s.PrintWidthPx, layout.Conversion.PrintWidthPx);
    EXPECT_EQ(s.PosterWidthPx, layout.Poster.PosterWidthPx);
    EXPECT_EQ(s.PosterHeightPx, layout.Poster.PosterHeightPx);
    EXPECT_EQ(s.ScaleXNum, layout.Scale.ScaleXNum);
    EXPECT_EQ(s.ScaleYDen, layout.Scale.ScaleYDen);
    EXPECT_EQ(s.Columns, layout.Counts.Columns);
    EXPECT_EQ(s.Columns, 5);  // the worked example: 1000 mm on A4 portrait
}

TEST(ReaderWarnings, GoToTheInstalledHookAndAreDroppedWithout) {
    std::vector<std::string> seen;
    // With no hook installed the warning must vanish and must not be delivered later.
    ReaderWarning("dropped", "Warning");  // no hook: nothing happens
    {
        // The hook lives only for this block. The lambda joins caption and text as "caption:
        // text".
        ScopedReaderWarningHook hook(
            [&](const std::string& text, const std::string& caption) { seen.push_back(caption + ": " + text); });
        ReaderWarning("strip ends early", "Warning");
    }
    ReaderWarning("dropped again", "Warning");
    // Only the warning raised while the hook was installed arrives.
    EXPECT_EQ(seen, std::vector<std::string>{"Warning: strip ends early"});
}
