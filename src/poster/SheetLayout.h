// The poster's sheets as the output sees them: the layout of the last recomputation in sheet
// pixels, the place of each page in the grid, the picture region behind a page, its guide
// lines, and the names of its file and print job. The JPEG run, the PDF and the assembly aids
// all cut their pages by these.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "poster/Enlarge.h"
#include "poster/Geometry.h"
#include "poster/Halftone.h"

namespace tilvorn {

/// The geometry a run works from, as the last recomputation left it.
struct TSheetLayout {
    int SheetWidthPx = 0, SheetHeightPx = 0;
    int MarginXPx = 0, MarginYPx = 0;
    int OverlapXPx = 0, OverlapYPx = 0;
    int PrintWidthPx = 0, PrintHeightPx = 0;
    int PosterWidthPx = 0, PosterHeightPx = 0;
    int ScaleXNum = 1, ScaleXDen = 1, ScaleYNum = 1, ScaleYDen = 1;
    int OffsetLeftPx = 0, OffsetTopPx = 0;
    int64_t Columns = 1;
    TEnlargement Enlargement = TEnlargement::Smooth;
    THalftone Halftone;  // the dots effect; when off, the enlargement's sheets
    bool Labels = false;  // assembly aids: labels on the sheets and a map sheet before them
    double PxPerMmX = 0, PxPerMmY = 0;  // the sheet's pixels per millimetre
};

/// The output's layout from a recomputation: the sheet it was made for and its result.
TSheetLayout SheetLayoutOf(const TSheetGeometry& sheet, const TLayout& layout);

/// Column and row of a page, both from 0.
struct TPagePlace {
    int64_t Column = 0, Row = 0;
};
TPagePlace PlaceOfPage(int64_t page, int64_t columns);

/// base + "(" column ";" row ").JPG", both from 1, column first.
std::string SheetFileName(const std::string& base, int64_t page, int64_t columns);
/// "(" row ";" column ")", both from 1, row first.
std::string PrintJobTitle(int64_t page, int64_t columns);
/// Whether the pause is offered after printing this page: its number is a multiple of 5.
bool BatchPromptDue(int64_t page, int64_t columns);

/// The picture region of a page, widened by one picture pixel before and two after, and the
/// page window's place inside the fragment made from it (64-bit throughout).
struct TPageRegion {
    int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int64_t FragmentWidth = 0, FragmentHeight = 0;
    int64_t WindowX = 0, WindowY = 0;  // K' and I'
    int64_t K = 0, I = 0;  // the page's offset in the poster
};
TPageRegion RegionOfPage(const TSheetLayout& layout, int64_t page);

/// The guide lines of a sheet, each one sheet pixel wide and across the whole sheet: the
/// columns of the vertical lines and the rows of the horizontal ones, in drawing order
/// (margins, overlaps, then where the poster ends on this sheet).
struct TGuideLines {
    std::vector<int64_t> Columns, Rows;
};
TGuideLines GuideLinesOf(const TSheetLayout& layout, const TPageRegion& region);

}  // namespace tilvorn
