#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "image/DIB.h"
#include "poster/Halftone.h"
#include "poster/HalftoneMeasure.h"
#include "poster/Preview.h"

namespace tilvorn::test {
namespace {

// The light of an sRGB byte by the sRGB standard's curve, written out here again so that the
// expectations do not come from the code they check.
double SrgbLight(int value) {
    const double v = value / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// A picture of one row of grey stripes, one pixel each.
void StripePicture(TDIB& picture, const std::vector<int>& greys) {
    picture.PixelFormat = pf888;
    picture.SetSize(int(greys.size()), 2, 24);
    for (int y = 0; y < 2; ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (size_t x = 0; x < greys.size(); ++x) std::memset(row + 3 * x, greys[x], 3);
    }
}

void FlatPicture(TDIB& picture, uint8_t r, uint8_t g, uint8_t b) {
    picture.PixelFormat = pf888;
    picture.SetSize(4, 4, 24);
    for (int y = 0; y < 4; ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < 4; ++x) row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
    }
}

// The whole poster drawn on an image of its own at pxPerMm.
void RenderWhole(const THalftonePoster& poster, double pxPerMm, TDIB& image, int bits = 24) {
    if (bits == 8) image.ColorTable = GreyColorTable();
    image.PixelFormat = pf888;
    image.SetSize(int(std::lround(poster.WidthMm() * pxPerMm)), int(std::lround(poster.HeightMm() * pxPerMm)), bits);
    THalftoneTarget t;
    t.PxPerMmX = t.PxPerMmY = pxPerMm;
    t.X1 = image.Width();
    t.Y1 = image.Height();
    RenderHalftone(poster, image, t);
}

struct TRampCase {
    THalftoneInk Ink;
    THalftoneShape Shape;
    uint32_t Colour;
};

// Each stripe four cells wide: every cell inside one is measured on its own.
TEST(Halftone, AGreyRampPrintsEachCellCoveredByItsDarkness) {
    const std::vector<int> greys = {0, 20, 45, 70, 100, 128, 150, 175, 188, 200, 225, 240, 250, 255};
    TDIB picture;
    StripePicture(picture, greys);
    const double dot = 5, pxPerMm = 10, stripeMm = 4 * dot;
    const TRampCase cases[] = {
        {THalftoneInk::Black, THalftoneShape::Round, 0},
        {THalftoneInk::Black, THalftoneShape::Square, 0},
        {THalftoneInk::Colour, THalftoneShape::Round, 0x203080},
        {THalftoneInk::Picture, THalftoneShape::Round, 0},
    };
    for (const TRampCase& c : cases) {
        THalftone h;
        h.DotMm = dot;
        h.Ink = c.Ink;
        h.Shape = c.Shape;
        h.Colour = c.Colour;
        const THalftonePoster poster(h, picture, stripeMm * double(greys.size()), 2 * dot);
        TDIB image;
        RenderWhole(poster, pxPerMm, image);
        const int cell = int(dot * pxPerMm);
        for (size_t s = 0; s < greys.size(); ++s)
            for (int k = 0; k < 4; ++k)
                for (int row = 0; row < 2; ++row) {
                    const int x0 = int(s) * 4 * cell + k * cell, y0 = row * cell;
                    const double covered = InkCoverage(image, x0, y0, x0 + cell, y0 + cell, c.Colour);
                    EXPECT_NEAR(covered, 1 - SrgbLight(greys[s]), 0.03)
                        << "ink " << int(c.Ink) << " shape " << int(c.Shape) << " grey " << greys[s] << " cell " << k
                        << "," << row;
                }
    }
}

// Four screens over a wide flat grey: only black prints, and over its area it leaves the grey's light.
TEST(Halftone, CmykOfAGreyIsTheBlackScreenAlone) {
    TDIB picture;
    FlatPicture(picture, 150, 150, 150);
    THalftone h;
    h.DotMm = 4;
    h.Ink = THalftoneInk::Cmyk;
    const THalftonePoster poster(h, picture, 120, 120);
    TDIB image;
    RenderWhole(poster, 8, image);
    double covered = InkCoverage(image, 80, 80, image.Width() - 80, image.Height() - 80, 0);
    EXPECT_NEAR(covered, 1 - SrgbLight(150), 0.02);
    for (int y = 0; y < image.Height(); y += 7)
        for (int x = 0; x < image.Width(); x += 5) {
            const uint8_t* p = image.ScanLine(y) + 3 * x;
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
        }
}

// The centres of the dots of a flat tone, measured on the image, lie a pitch apart along the
// screen's angle.
struct TAngleCase {
    uint8_t R, G, B;
    int Channel;  // the sheet byte (blue 0, green 1, red 2) the separation darkens
    double AngleDeg;
};

TEST(Halftone, CmykScreensStandAtTheirAnglesAndPitch) {
    // Light 0.75 in one channel: that separation covers a quarter of its cells, no other prints.
    const int quarter = 225;  // sRGB of light 0.752
    const TAngleCase cases[] = {
        {uint8_t(quarter), 255, 255, 2, 15},  // cyan absorbs red
        {255, uint8_t(quarter), 255, 1, 75},  // magenta absorbs green
        {255, 255, uint8_t(quarter), 0, 0},  // yellow absorbs blue
        {uint8_t(quarter), uint8_t(quarter), uint8_t(quarter), 1, 45},
    };
    const double dot = 6, pxPerMm = 8;
    for (const TAngleCase& c : cases) {
        TDIB picture;
        FlatPicture(picture, c.R, c.G, c.B);
        THalftone h;
        h.DotMm = dot;
        h.Ink = THalftoneInk::Cmyk;
        const THalftonePoster poster(h, picture, 150, 150);
        TDIB image;
        RenderWhole(poster, pxPerMm, image);
        const std::vector<TCentre> centres = DotCentres(image, c.Channel, 128);
        ASSERT_GT(centres.size(), 300u) << c.AngleDeg;
        const TLattice lattice = MeasureLattice(centres, dot * pxPerMm);
        EXPECT_NEAR(lattice.Pitch, dot * pxPerMm, 0.01 * dot * pxPerMm) << c.AngleDeg;
        EXPECT_NEAR(lattice.AngleDeg, c.AngleDeg, 0.5) << c.AngleDeg;
    }
}

// The vector dots, drawn by cairo, are the raster dots.
TEST(Halftone, VectorDotsCoverWhatTheRasterDotsCover) {
    // Stripes of dark, saturated, light and grey colours.
    const uint32_t colours[] = {0x141E5A, 0xC82828, 0x28A03C, 0xE6C828, 0x787878, 0x301010};
    TDIB picture;
    picture.PixelFormat = pf888;
    picture.SetSize(6, 2, 24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) {
            uint8_t* p = picture.ScanLine(y) + 3 * x;
            p[0] = uint8_t(colours[x]), p[1] = uint8_t(colours[x] >> 8), p[2] = uint8_t(colours[x] >> 16);
        }
    for (THalftoneInk ink : {THalftoneInk::Black, THalftoneInk::Picture, THalftoneInk::Cmyk}) {
        for (THalftoneShape shape : {THalftoneShape::Round, THalftoneShape::Square}) {
            THalftone h;
            h.DotMm = 5;
            h.Ink = ink;
            h.Shape = shape;
            const double pxPerMm = 6;
            const THalftonePoster poster(h, picture, 180, 40);
            TDIB raster;
            RenderWhole(poster, pxPerMm, raster);
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, raster.Width(), raster.Height());
            cairo_t* cr = cairo_create(surface);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            cairo_scale(cr, pxPerMm, pxPerMm);
            DrawHalftoneDots(cr, poster, 0, 0, 180, 40, false);
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            const uint8_t* data = cairo_image_surface_get_data(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            double total = 0;
            int far = 0;
            for (int y = 0; y < raster.Height(); ++y) {
                const uint8_t* r = raster.ScanLine(y);
                const uint8_t* v = data + int64_t(y) * stride;
                for (int x = 0; x < raster.Width(); ++x)
                    for (int k = 0; k < 3; ++k) {
                        const int d = std::abs(int(r[3 * x + k]) - int(v[4 * x + k]));
                        total += d;
                        far += d > 128;
                    }
            }
            cairo_surface_destroy(surface);
            const double mean = total / (3.0 * raster.Width() * raster.Height());
            EXPECT_LT(mean, 3.0) << int(ink) << " " << int(shape);
            EXPECT_LT(far, raster.Width() * raster.Height() / 1000) << int(ink) << " " << int(shape);
        }
    }
}

// A black picture prints black everywhere: the dots fill their cells and meet without a seam.
TEST(Halftone, FullBlackHasNoSeamsBetweenCells) {
    TDIB picture;
    FlatPicture(picture, 0, 0, 0);
    for (THalftoneShape shape : {THalftoneShape::Round, THalftoneShape::Square}) {
        THalftone h;
        h.DotMm = 3.3;  // cells that do not start on whole pixels
        h.Shape = shape;
        const THalftonePoster poster(h, picture, 50, 40);
        TDIB image;
        RenderWhole(poster, 7.3, image);
        int lightest = 0;
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width() * 3; ++x) {
                if (image.ScanLine(y)[x] > 2 && lightest <= 2)
                    ADD_FAILURE() << "the first light pixel: " << x / 3 << "," << y;
                lightest = std::max(lightest, int(image.ScanLine(y)[x]));
            }
        EXPECT_LE(lightest, 2) << int(shape);
    }
}

TEST(Halftone, RoundDotsGrowIntoTheirCellsCorners) {
    for (double a : {0.01, 0.3, 0.7, 0.785, 0.8, 0.9, 0.97, 1.0}) {
        const double r = RoundDotRadius(a);
        // The disc clipped to the unit cell, measured on a fine grid.
        const int n = 2000;
        int inside = 0;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const double x = (i + 0.5) / n - 0.5, y = (j + 0.5) / n - 0.5;
                inside += x * x + y * y <= r * r;
            }
        EXPECT_NEAR(double(inside) / (double(n) * n), a, 0.001) << a;
    }
}

// Drawn on a grey image and on one of 32 bits, the dots are those of 24 bits.
TEST(Halftone, GreyAndThirtyTwoBitTargetsHoldTheSameDots) {
    TDIB picture;
    StripePicture(picture, {40, 120, 200});
    THalftone h;
    h.DotMm = 4;
    const THalftonePoster poster(h, picture, 60, 20);
    TDIB colour, grey, wide;
    RenderWhole(poster, 5, colour);
    RenderWhole(poster, 5, grey, 8);
    RenderWhole(poster, 5, wide, 32);
    for (int y = 0; y < colour.Height(); ++y)
        for (int x = 0; x < colour.Width(); ++x) {
            ASSERT_EQ(colour.ScanLine(y)[3 * x], grey.ScanLine(y)[x]) << x << "," << y;
            ASSERT_EQ(colour.ScanLine(y)[3 * x], wide.ScanLine(y)[4 * x]) << x << "," << y;
        }
}

}  // namespace
}  // namespace tilvorn::test

namespace tilvorn::test {
namespace {

// The preview shows the dots at its own size: the screen's pitch and the tone, measured on it.
TEST(HalftonePreview, ShowsTheDotsAtTheScreensSizeAndKeepsTheLastOne) {
    TDIB picture;
    FlatPicture(picture, 220, 220, 220);
    THalftone h;
    h.DotMm = 10;
    THalftonePreviewBuilder builder;
    TDIB preview;
    builder.Build(picture, h, 600, 400, 1200, 800, preview);  // 2 preview pixels per millimetre
    ASSERT_EQ(preview.Width(), 1200);
    ASSERT_EQ(preview.Height(), 800);
    const TLattice lattice = MeasureLattice(DotCentres(preview, 0, 200), 20);
    EXPECT_NEAR(lattice.Pitch, 20, 0.2);
    EXPECT_NEAR(InkCoverage(preview, 0, 0, 1200, 800, 0), 1 - SrgbLight(220), 0.02);
    builder.Build(picture, h, 600, 400, 1200, 800, preview);
    EXPECT_EQ(builder.Renders(), 1);
    h.Shape = THalftoneShape::Square;
    builder.Build(picture, h, 600, 400, 1200, 800, preview);
    EXPECT_EQ(builder.Renders(), 2);
    builder.Build(picture, h, 600, 400, 0, 800, preview);
    EXPECT_TRUE(preview.Empty());
}

}  // namespace
}  // namespace tilvorn::test
