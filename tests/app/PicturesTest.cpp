// Picture sources and the preview, without a window.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <cstring>

#include "readers/JpegFile.h"
#include "poster/Preview.h"
#include "app/Clipboard.h"
#include "app/MainForm.h"
#include "platform/Dialogs.h"
#include "readers/ReaderWarnings.h"
#include "poster/Sources.h"
#include "core/Exceptions.h"
#include "image/DIB.h"
#include "support/TestSupport.h"

namespace tilvorn::test {
namespace {

// Reads the stored colour at (x, y) of the picture's image.
TColor Pixel(TDIB& image, int x, int y) { return GetStorePixel(*image.Image(), x, y); }

// The mean absolute difference per channel between our decode and ImageMagick's.
double DifferenceToImageMagick(const std::string& file, TDIB& ours) {
    std::string ppm = TempDir("jpegref") + "/ref.ppm";
    // ImageMagick writes the same file as 8-bit sRGB binary PPM to serve as the reference decode.
    EXPECT_EQ(Run("/usr/bin/convert '" + file + "' -colorspace sRGB -depth 8 ppm:" + ppm), 0);
    std::vector<unsigned char> bytes = ReadFileBytes(ppm);
    // P6\nW H\n255\n
    size_t at = 0;
    // Skips four separators (after "P6", width, height and 255), so `at` ends on the first sample.
    // This works only for single-character separators, as ImageMagick writes them.
    for (int fields = 0; fields < 4 && at < bytes.size(); ++at)
        if (bytes[at] == '\n' || bytes[at] == ' ') ++fields;
    double sum = 0;
    for (int y = 0; y < ours.Height(); ++y)
        for (int x = 0; x < ours.Width(); ++x) {
            // Samples are RGB triples in row order. The offset is (y × width + x) × 3 past the
            // header.
            const unsigned char* p = &bytes[at + (size_t(y) * ours.Width() + x) * 3];
            TColor c = Pixel(ours, x, y);
            sum += std::abs(p[0] - ColorRed(c)) + std::abs(p[1] - ColorGreen(c)) + std::abs(p[2] - ColorBlue(c));
        }
    // Divides by all channel samples: 64 × 48 × 3 = 9216 for the test pictures.
    return sum / (3.0 * ours.Width() * ours.Height());
}

TEST(JpegSource, ColourGreyAndCmykFilesBecomeTrueColourPictures) {
    if (!HaveTool("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick missing";
    // Colour, grey and CMYK files must all become 24-bit pictures, with a mean difference under
    // two levels from the reference.
    for (const char* name : {"rgb.jpg", "grey.jpg", "cmyk.jpg"}) {
        std::string file = DataPath(std::string("app/") + name);
        auto picture = ReadJpegFile(file);
        EXPECT_EQ(picture->BitCount(), 24) << name;
        EXPECT_EQ(picture->Width(), 64) << name;
        EXPECT_EQ(picture->Height(), 48) << name;
        EXPECT_LT(DifferenceToImageMagick(file, *picture), 2.0) << name;
    }
    // The CMYK file starts yellow: not inverted into blue.
    auto cmyk = ReadJpegFile(DataPath("app/cmyk.jpg"));
    TColor corner = Pixel(*cmyk, 0, 0);
    EXPECT_GT(ColorRed(corner), 200);
    EXPECT_LT(ColorBlue(corner), 50);
}

TEST(JpegSource, DamagedAndMissingFilesRaiseWithTheReason) {
    std::vector<unsigned char> bytes = ReadFileBytes(DataPath("app/rgb.jpg"));
    // A file cut to 20 bytes keeps its JPEG start but has no image data.
    bytes.resize(20);
    EXPECT_THROW(ReadJpegMemory(bytes.data(), bytes.size()), EInvalidGraphic);
    std::vector<unsigned char> text = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
    try {
        ReadJpegMemory(text.data(), text.size());
        // Reached only if no exception was thrown.
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_NE(std::string(e.what()).find("JPEG"), std::string::npos);
    }
    EXPECT_THROW(ReadJpegFile("/nonexistent/x.jpg"), EFOpenError);
}

TEST(FileBranch, GoesByContentThenExtension) {
    auto jpeg = ReadPictureFile(DataPath("app/rgb.jpg"));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->BitCount(), 24);
    auto bitmap = ReadPictureFile(DataPath("app/palette8.bmp"));
    ASSERT_TRUE(bitmap);
    // An 8-bit bitmap is not widened to 24 bits.
    EXPECT_EQ(bitmap->BitCount(), 8);  // a bitmap keeps its depth
    EXPECT_EQ(bitmap->Width(), 40);
    std::string doc = TempDir("branch") + "/letter.doc";
    WriteFileBytes(doc, {'x'});
    // A file that is neither a JPEG nor a bitmap gives an empty pointer rather than an exception.
    EXPECT_FALSE(ReadPictureFile(doc));  // documents are the caller's
    std::string badBmp = TempDir("branch") + "/bad.bmp";
    WriteFileBytes(badBmp, {'B', 'M', 0, 0});
    // A bitmap header with a broken body throws instead of returning empty.
    EXPECT_THROW(ReadPictureFile(badBmp), Exception);
}

TEST(ClipboardSource, KeepsTheImageDepth) {
    // QGuiApplication keeps references to argc and argv, so they are static and outlive it. The
    // application is made once and kept for the rest of the process.
    static int argc = 1;
    static char name[] = "t";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
    QImage rgb(30, 20, QImage::Format_RGB32);
    rgb.fill(qRgb(10, 200, 30));
    auto picture = PictureFromImage(rgb);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->BitCount(), 24);
    EXPECT_EQ(Pixel(*picture, 5, 5), RGBColor(10, 200, 30));
    // An 8-bit indexed image keeps 8 bits. Every pixel uses index 1, so pixel (3, 3) reads as red
    // through the colour table.
    QImage indexed(30, 20, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0)});
    indexed.fill(1);
    picture = PictureFromImage(indexed);
    EXPECT_EQ(picture->BitCount(), 8);
    EXPECT_EQ(Pixel(*picture, 3, 3), RGBColor(255, 0, 0));
    // A null QImage yields no picture.
    EXPECT_FALSE(PictureFromImage(QImage()));
}

// Makes vertical grey stripes three pixels wide: x 0–2 are 10, x 3–5 are 250, and so on. memset
// sets all three channel bytes alike.
std::unique_ptr<TDIB> Stripes(int width, int height) {
    auto p = std::make_unique<TDIB>();
    p->SetSize(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) std::memset(p->ScanLine(y) + x * 3, (x / 3) % 2 ? 250 : 10, 3);
    return p;
}

bool SamePixels(TDIB& a, TDIB& b) {
    // Pictures of different sizes never match, whatever their pixels.
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (Pixel(a, x, y) != Pixel(b, x, y)) return false;
    return true;
}

TEST(Preview, BlurRadiusFollowsReductionOrEnlargement) {
    struct Case {
        int pictureWidth, previewWidth;
        bool reduced;
        int radius;
    } cases[] = {{90, 90, false, 1}, {180, 90, true, 1}, {270, 90, true, 2}, {45, 90, false, 2}};
    for (const Case& c : cases) {
        auto picture = Stripes(c.pictureWidth, 30);
        TPreviewBuilder builder;
        TDIB preview;
        builder.Build(*picture, c.previewWidth, 30, preview);
        TDIB expected;
        if (c.reduced) {
            TDIB blurred;
            blurred.Assign(*picture);
            blurred.Blur(24, c.radius);
            expected.SetSize(c.previewWidth, 30, 24);
            expected.Canvas().StretchDraw({0, 0, c.previewWidth, 30}, blurred);
        } else {
            expected.SetSize(c.previewWidth, 30, 24);
            expected.Canvas().StretchDraw({0, 0, c.previewWidth, 30}, *picture);
            expected.Blur(24, c.radius);
        }
        EXPECT_TRUE(SamePixels(preview, expected)) << c.pictureWidth;
        EXPECT_EQ(Pixel(*picture, 0, 0), RGBColor(10, 10, 10));  // the picture itself is untouched
    }
}

TEST(Preview, UnchangedPictureAndSizeReuseTheKeptImage) {
    auto picture = Stripes(600, 400);
    TPreviewBuilder builder;
    TDIB first, second;
    builder.Build(*picture, 150, 100, first);
    // If the builder kept this image, the grid would show up in the next build too.
    DrawPreviewGrid(first, 3, 2, 100, 5, 100, 5, 300, 200);  // the grid goes on the copy only
    builder.Build(*picture, 150, 100, second);
    // The same picture at the same size is served from the kept image without a new render.
    EXPECT_EQ(builder.Renders(), 1);
    // The second copy lacks the grid drawn on the first.
    EXPECT_FALSE(SamePixels(first, second));
    builder.Build(*picture, 120, 80, second);
    EXPECT_EQ(builder.Renders(), 2);
    auto other = Stripes(600, 400);
    // A different picture with the same stripes still counts as a new render.
    builder.Build(*other, 120, 80, second);
    EXPECT_EQ(builder.Renders(), 3);
}

TEST(Preview, GridLinesAtEachSheetStep) {
    TDIB preview;
    preview.SetSize(120, 60, 24);
    preview.Canvas().FillRect({0, 0, 120, 60});
    // Steps: (100 − 5) × 120 / 300 = 38 across, (100 − 5) × 60 / 200 = 28.5 down.
    DrawPreviewGrid(preview, 3, 3, 100, 5, 100, 5, 300, 200);
    // Vertical lines fall at 38 and 76 (twice the step). Horizontal lines fall at 28 and 57, where
    // 28.5 and 57 are truncated to pixels.
    for (int x : {38, 76}) EXPECT_EQ(Pixel(preview, x, 0), clBlack) << x;
    for (int y : {28, 57}) EXPECT_EQ(Pixel(preview, 0, y), clBlack) << y;
    // The pixel just left of the first line stays white, so lines are one pixel wide.
    EXPECT_EQ(Pixel(preview, 37, 1), clWhite);
    TDIB single;
    single.SetSize(50, 50, 24);
    single.Canvas().FillRect({0, 0, 50, 50});
    // A single sheet draws no line at all, not even along the edges.
    DrawPreviewGrid(single, 1, 1, 100, 5, 100, 5, 300, 200);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) ASSERT_EQ(Pixel(single, x, y), clWhite);
}

TEST(Preview, PointerNamesColumnRowAndPage) {
    // Control 200 × 100, preview 120 × 60 centred at (40, 20); steps 38 and 28.5.
    struct Case {
        int x, y;
        int64_t column, row, page;
    } cases[] = {
        {40, 20, 1, 1, 1}, {40 + 39, 20, 2, 1, 2}, {40 + 77, 20 + 29, 3, 2, 6},
        {0, 0, 1, 1, 1},   {199, 99, 4, 3, 10},  // beside the image: the nearest edge
    };
    for (const Case& c : cases) {
        // The arguments are: pointer position, control size, preview size, usable width and
        // overlap per axis, poster size in mm, and the column count as text. The page is (row − 1)
        // × columns + column, e.g. row 2, column 3 gives 6.
        auto cell = PointerCell(c.x, c.y, 200, 100, 120, 60, 100, 5, 100, 5, 300, 200, "3");
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->Column, c.column) << c.x;
        EXPECT_EQ(cell->Row, c.row) << c.y;
        EXPECT_EQ(cell->Page, c.page) << c.x;
    }
    // A usable width equal to the overlap gives a zero step, so there is no cell.
    EXPECT_FALSE(PointerCell(50, 50, 200, 100, 120, 60, 5, 5, 100, 5, 300, 200, "3"));
    // A column count that does not parse as a number throws.
    EXPECT_THROW(PointerCell(50, 50, 200, 100, 120, 60, 100, 5, 100, 5, 300, 200, "three"), Exception);
}

TEST(ReaderWarnings, ReachTheUserAsWarningBoxesInTheWindow) {
    platform::TScriptedDialogs dialogs;
    platform::ScopedDialogs scoped(dialogs);
    // The current hook is saved and cleared so only the message-box hook reports. It is restored
    // before the checks, so a failing assert cannot leave it replaced.
    TReaderWarningHook before = SetReaderWarningHook({});
    ShowReaderWarningsInMessageBoxes();
    ReaderWarning("JPEG decompression error. Unexpected end of input.", "Warning");
    SetReaderWarningHook(std::move(before));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "JPEG decompression error. Unexpected end of input.");
    EXPECT_EQ(dialogs.messages[0].caption, "Warning");
    EXPECT_EQ(dialogs.messages[0].icon, platform::MessageIcon::Warning);
    EXPECT_EQ(dialogs.messages[0].buttons, platform::MessageButtons::Ok);
}

TEST(ReaderWarnings, ACutOffPictureOpenedAsTheWindowOpensItSaysSoInABox) {
    platform::TScriptedDialogs dialogs;
    platform::ScopedDialogs scoped(dialogs);
    TReaderWarningHook before = SetReaderWarningHook({});
    ShowReaderWarningsInMessageBoxes();
    // A truncated JPEG still yields a picture of full height, with one warning telling how many of
    // the 240 rows were read.
    std::unique_ptr<TDIB> picture = ReadPictureFile(DataPath("formats/hostile/jpeg-photo-cut.jpg"));
    SetReaderWarningHook(std::move(before));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Height(), 240);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text.rfind("The file ends early: rows 1 to ", 0), 0u) << dialogs.messages[0].text;
    EXPECT_NE(dialogs.messages[0].text.find(" of 240 were read"), std::string::npos);
    EXPECT_EQ(dialogs.messages[0].icon, platform::MessageIcon::Warning);
}

}  // namespace
}  // namespace tilvorn::test
