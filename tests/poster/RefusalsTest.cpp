// Settings that leave no poster are refused before the layout; page lists are walked range
// by range.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "poster/Geometry.h"
#include "poster/SetAsString.h"

namespace tilvorn {
namespace {

std::string LayoutError(TSheetGeometry sheet, TMarginsAndOverlaps lengths, TPosterSize size) {
    try {
        ComputeLayout(sheet, lengths, size, 64, 48);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(laid out)";
}

TEST(LayoutRefusals, MarginsOverlapsAndPageCountsNameTheirLimit) {
    const TSheetGeometry a4 = SheetFromPaper(210, 297, PxPerMmFromDpi(300));
    struct Case {
        TMarginsAndOverlaps Lengths;
        TPosterSize Size;
        const char* Text;
    } cases[] = {
        {{105, 1, 5, 5},
         {600, 450},
         "The left and right margins of 105 mm leave nothing of a sheet 210 mm wide; each must be less than 105 mm."},
        {{1, 149, 5, 5},
         {600, 450},
         "The top and bottom margins of 149 mm leave nothing of a sheet 297 mm high; each must be less than 148.5 mm."},
        {{1, 1, 208, 5},
         {600, 450},
         "An overlap of 208 mm across leaves no step from sheet to sheet; it must be less than the 208 mm the "
         "margins leave of the sheet."},
        {{1, 1, 5, 296},
         {600, 450},
         "An overlap of 296 mm down leaves no step from sheet to sheet; it must be less than the 295 mm the "
         "margins leave of the sheet."},
        {{-1, 1, 5, 5},
         {600, 450},
         "The left and right margins of -1 mm are negative; margins and overlaps must be 0 mm or more."},
        {{1, -20, 5, 5},
         {600, 450},
         "The top and bottom margins of -20 mm are negative; margins and overlaps must be 0 mm or more."},
        {{1, 1, -5, 5},
         {600, 450},
         "An overlap of -5 mm across is negative; margins and overlaps must be 0 mm or more."},
        {{1, 1, 5, -1}, {600, 450}, "An overlap of -1 mm down is negative; margins and overlaps must be 0 mm or more."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(LayoutError(a4, c.Lengths, c.Size), c.Text);
    }
    // Just inside every limit a layout comes out, one sheet across and down.
    const TLayout edge = ComputeLayout(a4, {104, 148, 0, 0}, {1, 1}, 64, 48);
    EXPECT_EQ(edge.Counts.Columns, 1);
    EXPECT_EQ(edge.Counts.Rows, 1);
}

// The sheet count at which a poster ends, and the poster the refusal offers instead.
TEST(LayoutRefusals, APosterHasAtMostTenThousandSheets) {
    const TSheetGeometry a4 = SheetFromPaper(210, 297, PxPerMmFromDpi(300));
    const TMarginsAndOverlaps lengths{1, 1, 5, 5};
    // The sheet is 2480 × 3508 printer pixels, 209.97 × 297.01 mm: steps of 202.97 mm across
    // and 290.01 mm down, so 100 columns from 20090 to 20292 mm and 100 rows from 28707 mm.
    const TLayout most = ComputeLayout(a4, lengths, {20200, 28800}, 64, 48);
    EXPECT_EQ(most.Pages, kMostSheets);
    // 20300 mm takes a 101st column; the widest poster of that proportion with 100 is 20292 mm
    // wide and 20292 × 28800 / 20300 = 28788 mm high (99.28 steps: 100 rows).
    EXPECT_EQ(LayoutError(a4, lengths, {20300, 28800}),
              "The poster would need 10100 sheets (101 columns and 100 rows); one poster may have at most 10000. "
              "With these sheets, margins and overlaps a poster of at most 20292 x 28788 mm fits.");

    struct Case {
        TMarginsAndOverlaps Lengths;
        TPosterSize Size;
        const char* Count;
    } cases[] = {
        {lengths, {1000000, 750000}, "would need 12746149 sheets (4927 columns and 2587 rows)"},
        {{1, 1, 199, 286}, {20000, 15000}, "would need 3819947 sheets (2251 columns and 1697 rows)"},
        {lengths, {100000000, 75000000}, "would need 127411174425 sheets (492675 columns and 258611 rows)"},
    };
    for (const Case& c : cases) {
        const std::string error = LayoutError(a4, c.Lengths, c.Size);
        SCOPED_TRACE(error);
        EXPECT_NE(error.find(c.Count), std::string::npos);
        // The poster offered fits, and one a millimetre wider of the same proportion does not.
        int width = 0, height = 0;
        ASSERT_EQ(std::sscanf(error.c_str() + error.rfind("at most "), "at most %d x %d mm", &width, &height), 2);
        EXPECT_LE(ComputeLayout(a4, c.Lengths, {width, height}, 64, 48).Pages, kMostSheets);
        const int wider = width + 1, widerHeight = int(int64_t(wider) * c.Size.NewHeight / c.Size.NewWidth);
        EXPECT_NE(LayoutError(a4, c.Lengths, {wider, widerHeight}).find("one poster may have at most 10000"),
                  std::string::npos);
    }
}

TEST(LayoutRefusals, PosterBeyond32BitPixelsNamesTheLargestSize) {
    const TSheetGeometry a4 = SheetFromPaper(210, 297, PxPerMmFromDpi(300));
    EXPECT_EQ(LayoutError(a4, {}, {2147483647, 10}),
              "A poster of 2147483647 x 10 mm has too many printer pixels (25363929354 x 118). At this resolution "
              "the width may be at most 181820645 mm and the height at most 181820645 mm.");
}

TEST(PageSetWalk, RangesAreClippedAndNeverExpandedBeyondTheBounds) {
    TSetAsString set;
    set.SetAsString("1-2000000000,-5--1,7");
    std::vector<std::pair<int32_t, int32_t>> seen;
    set.ForEachRangeWithin(1, 6, [&](int32_t first, int32_t last) { seen.emplace_back(first, last); });
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{1, 6}}));
    EXPECT_EQ(set.AsArrayWithin(1, 6), (TIntArray{1, 2, 3, 4, 5, 6}));
    set.SetAsString("2-3,5,9-12");
    EXPECT_EQ(set.AsArrayWithin(3, 10), (TIntArray{3, 5, 9, 10}));
    EXPECT_TRUE(set.AsArrayWithin(13, 20).empty());
    EXPECT_TRUE(set.AsArrayWithin(1, 0).empty());
}

}  // namespace
}  // namespace tilvorn
