/*
 * Derives what the dots effect needs from a sheet layout: the poster's size in millimetres, and,
 * for one page, where poster pixels fall on the sheet.
 */
#include "poster/HalftoneSheet.h"

#include "core/Exceptions.h"

namespace tilvorn {

THalftonePoster HalftonePosterOf(const TSheetLayout& l, const TDIB& picture) {
    if (!(l.PxPerMmX > 0) || !(l.PxPerMmY > 0)) throw EInvalidOperation("The sheet has no resolution");
    return THalftonePoster(l.Halftone, picture, l.PosterWidthPx / l.PxPerMmX, l.PosterHeightPx / l.PxPerMmY);
}

THalftoneTarget HalftoneTargetOf(const TSheetLayout& l, const TPageRegion& r) {
    THalftoneTarget t;
    // Poster pixel K lands on the left margin: margin 50 and K 1200 give origin −1150.
    t.OriginX = double(l.MarginXPx) - double(r.K);
    t.OriginY = double(l.MarginYPx) - double(r.I);
    t.PxPerMmX = l.PxPerMmX;
    t.PxPerMmY = l.PxPerMmY;
    t.X0 = l.MarginXPx;
    t.Y0 = l.MarginYPx;
    t.X1 = int64_t{l.MarginXPx} + l.PrintWidthPx;
    t.Y1 = int64_t{l.MarginYPx} + l.PrintHeightPx;
    return t;
}

}  // namespace tilvorn
