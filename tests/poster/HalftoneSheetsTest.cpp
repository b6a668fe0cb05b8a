// The dots effect on composed sheets: one screen over the whole poster, whatever sheet shows it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "image/DIB.h"
#include "poster/HalftoneMeasure.h"
#include "poster/SheetComposition.h"

namespace tilvorn::test {
namespace {

// 3 × 3 sheets of 210 × 297 mm at 4 pixels per mm, 10 mm margins and overlaps; dots 6.3 mm
// apart, so that neither the sheets' edges nor their overlaps fall on the screen's lines.
TSheetLayout DottedSheets() {
    TSheetLayout l;
    l.SheetWidthPx = 840;
    l.SheetHeightPx = 1188;
    l.MarginXPx = l.MarginYPx = 40;
    l.OverlapXPx = l.OverlapYPx = 40;
    l.PrintWidthPx = 760;
    l.PrintHeightPx = 1108;
    l.PosterWidthPx = 2000;
    l.PosterHeightPx = 2400;
    l.ScaleXNum = l.ScaleYNum = 8;
    l.Columns = 3;
    l.PxPerMmX = l.PxPerMmY = 4;
    l.Halftone.DotMm = 6.3;
    return l;
}

// Light greys at random, 250 × 300 pixels: no dot reaches its neighbours.
void LightPicture(TDIB& picture) {
    picture.PixelFormat = pf888;
    picture.SetSize(250, 300, 24);
    std::mt19937 random(11);
    for (int y = 0; y < picture.Height(); ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < picture.Width(); ++x) std::memset(row + 3 * x, 185 + int(random() % 70), 3);
    }
}

// The dots of a sheet wholly inside its page window, in poster pixels.
std::vector<TCentre> PosterCentres(const TSheetLayout& l, TDIB& sheet, int64_t page) {
    const TPageRegion r = RegionOfPage(l, page);
    const double keep = l.Halftone.DotMm * l.PxPerMmX / 2 + 2;
    std::vector<TCentre> out;
    for (const TCentre& c : DotCentres(sheet, 0, 200)) {
        if (c.X < l.MarginXPx + keep || c.X > l.MarginXPx + l.PrintWidthPx - keep) continue;
        if (c.Y < l.MarginYPx + keep || c.Y > l.MarginYPx + l.PrintHeightPx - keep) continue;
        out.push_back({c.X - l.MarginXPx + double(r.K), c.Y - l.MarginYPx + double(r.I)});
    }
    return out;
}

// How far a position lies from the nearest line of a lattice of pitch starting at origin.
double OffLattice(double at, double origin, double pitch) {
    const double f = std::fmod(at - origin, pitch);
    const double off = f < 0 ? f + pitch : f;
    return std::min(off, pitch - off);
}

TEST(HalftoneSheets, NeighbouringSheetsDotsLandOnOneGridAndAgreeInTheirOverlaps) {
    TSheetLayout l = DottedSheets();
    TDIB picture;
    LightPicture(picture);
    TDIB first, right, below;
    ComposeSheet(l, picture, 1, 24, first);
    ComposeSheet(l, picture, 2, 24, right);
    ComposeSheet(l, picture, 4, 24, below);
    const double pitch = l.Halftone.DotMm * l.PxPerMmX;
    const std::vector<TCentre> a = PosterCentres(l, first, 1);
    ASSERT_GT(a.size(), 500u);
    // The lattice's origin as the first sheet shows it.
    double ox = 0, oy = 0;
    {
        double cx = 0, sx = 0, cy = 0, sy = 0;
        for (const TCentre& c : a) {
            cx += std::cos(2 * M_PI * c.X / pitch), sx += std::sin(2 * M_PI * c.X / pitch);
            cy += std::cos(2 * M_PI * c.Y / pitch), sy += std::sin(2 * M_PI * c.Y / pitch);
        }
        ox = std::atan2(sx, cx) / (2 * M_PI) * pitch;
        oy = std::atan2(sy, cy) / (2 * M_PI) * pitch;
    }
    for (const auto& [sheet, page] : {std::pair<TDIB*, int>{&first, 1}, {&right, 2}, {&below, 4}}) {
        const std::vector<TCentre> centres = PosterCentres(l, *sheet, page);
        ASSERT_GT(centres.size(), 500u) << page;
        for (const TCentre& c : centres) {
            ASSERT_LT(OffLattice(c.X, ox, pitch), 0.3) << page << ": " << c.X << "," << c.Y;
            ASSERT_LT(OffLattice(c.Y, oy, pitch), 0.3) << page << ": " << c.X << "," << c.Y;
        }
    }
    // Laid at their overlaps, the sheets show the same pixels there.
    const TPageRegion r2 = RegionOfPage(l, 2), r4 = RegionOfPage(l, 4);
    int compared = 0, dark = 0;
    for (int y = l.MarginYPx; y < l.MarginYPx + l.PrintHeightPx; ++y)
        for (int64_t px = r2.K; px < l.PrintWidthPx; ++px) {
            const int a1 = first.ScanLine(y)[3 * (l.MarginXPx + px)];
            const int a2 = right.ScanLine(y)[3 * (l.MarginXPx + px - r2.K)];
            ASSERT_LE(std::abs(a1 - a2), 1) << px << "," << y;
            ++compared;
            dark += a1 < 128;
        }
    for (int64_t py = r4.I; py < l.PrintHeightPx; ++py)
        for (int x = l.MarginXPx; x < l.MarginXPx + l.PrintWidthPx; ++x) {
            const int a1 = first.ScanLine(int(l.MarginYPx + py))[3 * x];
            const int a2 = below.ScanLine(int(l.MarginYPx + py - r4.I))[3 * x];
            ASSERT_LE(std::abs(a1 - a2), 1) << x << "," << py;
        }
    EXPECT_EQ(compared, l.OverlapXPx * l.PrintHeightPx);
    EXPECT_GT(dark, compared / 20);
}

TEST(HalftoneSheets, DotPitchMeasuredOnAComposedSheet) {
    TSheetLayout l = DottedSheets();
    TDIB picture;
    LightPicture(picture);
    for (double dot : {3.0, 6.3, 11.0}) {
        l.Halftone.DotMm = dot;
        TDIB sheet;
        ComposeSheet(l, picture, 5, 24, sheet);
        const TLattice lattice = MeasureLattice(PosterCentres(l, sheet, 5), dot * l.PxPerMmX);
        EXPECT_NEAR(lattice.Pitch, dot * l.PxPerMmX, 0.01 * dot * l.PxPerMmX) << dot;
        EXPECT_NEAR(lattice.AngleDeg < 45 ? lattice.AngleDeg : lattice.AngleDeg - 90, 0, 0.5) << dot;
    }
}

// Paper around the page window and the guide lines in the margins, as on any sheet.
TEST(HalftoneSheets, GuideLinesStayInTheMarginsAndTheWindowIsPaperAndDots) {
    TSheetLayout l = DottedSheets();
    TDIB picture;
    LightPicture(picture);
    TDIB sheet, smooth;
    ComposeSheet(l, picture, 9, 24, sheet);
    l.Halftone = THalftone{};
    ComposeSheet(l, picture, 9, 24, smooth);
    // Outside the page window the two sheets are the same pixels.
    for (int y = 0; y < sheet.Height(); ++y)
        for (int x = 0; x < sheet.Width(); ++x) {
            const bool window = x >= l.MarginXPx && x < l.MarginXPx + l.PrintWidthPx && y >= l.MarginYPx &&
                y < l.MarginYPx + l.PrintHeightPx;
            if (window) continue;
            ASSERT_EQ(sheet.ScanLine(y)[3 * x], smooth.ScanLine(y)[3 * x]) << x << "," << y;
        }
    // Beyond the poster's end the window is white paper.
    const TPageRegion r = RegionOfPage(l, 9);
    const int64_t posterEndX = l.MarginXPx + l.PosterWidthPx - r.K;
    ASSERT_LT(posterEndX, l.MarginXPx + l.PrintWidthPx);
    for (int y = l.MarginYPx; y < l.MarginYPx + 100; ++y)
        for (int64_t x = posterEndX; x < l.MarginXPx + l.PrintWidthPx; ++x)
            ASSERT_EQ(sheet.ScanLine(y)[3 * x], 255) << x << "," << y;
}

}  // namespace
}  // namespace tilvorn::test
