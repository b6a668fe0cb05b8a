#include "poster/SheetLayout.h"

#include "core/Exceptions.h"

namespace tilvorn {

// Enlargement, Halftone and Labels are not set here and keep their defaults.
TSheetLayout SheetLayoutOf(const TSheetGeometry& sheet, const TLayout& layout) {
    TSheetLayout s;
    s.SheetWidthPx = sheet.SheetWidthPx;
    s.SheetHeightPx = sheet.SheetHeightPx;
    s.MarginXPx = layout.Conversion.MarginXPx;
    s.MarginYPx = layout.Conversion.MarginYPx;
    s.OverlapXPx = layout.Conversion.OverlapXPx;
    s.OverlapYPx = layout.Conversion.OverlapYPx;
    s.PrintWidthPx = layout.Conversion.PrintWidthPx;
    s.PrintHeightPx = layout.Conversion.PrintHeightPx;
    s.PosterWidthPx = layout.Poster.PosterWidthPx;
    s.PosterHeightPx = layout.Poster.PosterHeightPx;
    s.ScaleXNum = layout.Scale.ScaleXNum;
    s.ScaleXDen = layout.Scale.ScaleXDen;
    s.ScaleYNum = layout.Scale.ScaleYNum;
    s.ScaleYDen = layout.Scale.ScaleYDen;
    s.OffsetLeftPx = sheet.OffsetLeftPx;
    s.OffsetTopPx = sheet.OffsetTopPx;
    s.Columns = layout.Counts.Columns;
    s.PxPerMmX = sheet.PxPerMmX;
    s.PxPerMmY = sheet.PxPerMmY;
    return s;
}

TPagePlace PlaceOfPage(int64_t page, int64_t columns) {
    if (columns == 0) throw EDivByZero("Division by zero");
    // With 3 columns, page 7 is column 0, row 2.
    return {(page - 1) % columns, (page - 1) / columns};
}

std::string SheetFileName(const std::string& base, int64_t page, int64_t columns) {
    TPagePlace place = PlaceOfPage(page, columns);
    // Page 7 of 3 columns gives base(1;3).JPG, while PrintJobTitle gives (3;1).
    return base + "(" + std::to_string(place.Column + 1) + ";" + std::to_string(place.Row + 1) + ").JPG";
}

std::string PrintJobTitle(int64_t page, int64_t columns) {
    TPagePlace place = PlaceOfPage(page, columns);
    return "(" + std::to_string(place.Row + 1) + ";" + std::to_string(place.Column + 1) + ")";
}

bool BatchPromptDue(int64_t page, int64_t columns) {
    TPagePlace place = PlaceOfPage(page, columns);
    // For pages from 1 the sum equals the page number, so page 10 of 3 columns is due.
    return (columns * place.Row + place.Column + 1) % 5 == 0;
}

TPageRegion RegionOfPage(const TSheetLayout& l, int64_t page) {
    if (l.ScaleXNum == 0 || l.ScaleYNum == 0 || l.ScaleXDen == 0 || l.ScaleYDen == 0)
        throw EDivByZero("Division by zero");
    TPagePlace place = PlaceOfPage(page, l.Columns);
    TPageRegion r;
    // K steps by the print size less the overlap and is mapped to picture pixels through Den/Num
    // with truncation, then widened: print width 1000, overlap 100, column 2 and scale 3/1 give K
    // 1800, Left 599 and Right 935.
    r.K = (int64_t{l.PrintWidthPx} - l.OverlapXPx) * place.Column;
    r.I = (int64_t{l.PrintHeightPx} - l.OverlapYPx) * place.Row;
    r.Left = r.K * l.ScaleXDen / l.ScaleXNum - 1;
    r.Right = (r.K + l.PrintWidthPx) * l.ScaleXDen / l.ScaleXNum + 2;
    r.Top = r.I * l.ScaleYDen / l.ScaleYNum - 1;
    r.Bottom = (r.I + l.PrintHeightPx) * l.ScaleYDen / l.ScaleYNum + 2;
    r.FragmentWidth = (r.Right - r.Left) * l.ScaleXNum / l.ScaleXDen;
    r.FragmentHeight = (r.Bottom - r.Top) * l.ScaleYNum / l.ScaleYDen;
    // In that example the fragment is 1008 wide and the page window starts 3 pixels into it; for
    // column 0, Left is -1 and WindowX is 3 as well.
    r.WindowX = r.K - l.ScaleXNum * r.Left / l.ScaleXDen;
    r.WindowY = r.I - l.ScaleYNum * r.Top / l.ScaleYDen;
    return r;
}

TGuideLines GuideLinesOf(const TSheetLayout& l, const TPageRegion& r) {
    const int64_t w = l.SheetWidthPx, h = l.SheetHeightPx;
    TGuideLines lines;
    lines.Columns = {l.MarginXPx, w - l.MarginXPx, int64_t{l.MarginXPx} + l.OverlapXPx, w - l.MarginXPx - l.OverlapXPx};
    lines.Rows = {h - l.MarginYPx, l.MarginYPx, int64_t{l.MarginYPx} + l.OverlapYPx, h - l.MarginYPx - l.OverlapYPx};
    // Where the poster ends on this sheet.
    if (l.PrintWidthPx + r.K > l.PosterWidthPx) lines.Columns.push_back(l.MarginXPx + l.PosterWidthPx - r.K);
    if (l.PrintHeightPx + r.I > l.PosterHeightPx) lines.Rows.push_back(l.MarginYPx + l.PosterHeightPx - r.I);
    return lines;
}

}  // namespace tilvorn
