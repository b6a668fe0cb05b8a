/*
 * Turns a sheet (from a printer or typed in millimetres), margins, overlaps and a wanted poster
 * size into sheet counts, poster printer pixels and reduced poster-to-picture ratios. Every step
 * goes through the checked helpers, so a zero divisor, a NaN or a value past int32 or int64 raises
 * the runtime's error instead of wrapping. ComputeLayout fixes the order: poster pixels first,
 * then the sheet conversion, the settings check, the sheet counts with their limit, and finally
 * the scale. ApplySplitMode and the snapping functions adjust a size before that chain runs.
 */
#include "poster/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/Rounding.h"

namespace tilvorn {

// A zero divisor raises EInvalidOp when the dividend is 0 or NaN, and EZeroDivide otherwise. A NaN
// quotient, as from infinity over infinity, also raises EInvalidOp. An infinite quotient is
// returned as it is.
double FloatDivide(double dividend, double divisor) {
    if (divisor == 0.0) {
        if (dividend == 0.0 || std::isnan(dividend)) throw EInvalidOp(kInvalidOpError);
        throw EZeroDivide(kZeroDivideError);
    }
    double quotient = dividend / divisor;
    if (std::isnan(quotient)) throw EInvalidOp(kInvalidOpError);
    return quotient;
}

namespace {
// The largest magnitude a double can hold while still converting to int64 safely.
constexpr double kInt64Limit = 9223372036854775807.0;

// As a double the limit is 2^63. The test therefore admits [-2^63, 2^63), the range int64 holds.
// NaN and infinity fail isfinite.
void RequireConvertible(double value) {
    if (!std::isfinite(value) || value >= kInt64Limit || value < -kInt64Limit) throw EInvalidOp(kInvalidOpError);
}

// The product is computed in full and the overflow is tested before anything is returned, so a
// wrapped value never escapes.
int64_t CheckedMul(int64_t a, int64_t b) {
    int64_t product;
    if (__builtin_mul_overflow(a, b, &product)) throw EIntOverflow(kIntOverflowError);
    return product;
}

// A zero divisor raises EDivByZero. The quotient truncates toward zero.
int64_t IntDivide(int64_t dividend, int64_t divisor) {
    if (divisor == 0) throw EDivByZero(kDivByZeroError);
    return dividend / divisor;
}
}  // namespace

int64_t CheckedTrunc(double value) {
    RequireConvertible(value);
    return Trunc(value);
}

int64_t CheckedRound(double value) {
    RequireConvertible(value);
    return Round(value);
}

int CheckedInt32(int64_t value) {
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw EIntOverflow(kIntOverflowError);
    return static_cast<int>(value);
}

// For example, 600 dpi gives 600 × 0.03937 = 23.622 pixels per millimetre.
double PxPerMmFromDpi(int dpi) { return dpi * kMmPerDpiFactor; }

// The far strips are whatever the printable area and the near offset leave of the paper. A width
// of 4960 with 4760 printable and 100 on the left leaves 100 on the right. The subtraction runs in
// 64 bits before it is narrowed.
TSheetGeometry SheetFromPrinter(const TPrinterCaps& caps) {
    TSheetGeometry sheet;
    sheet.SheetWidthPx = caps.PhysicalWidth;
    sheet.SheetHeightPx = caps.PhysicalHeight;
    sheet.OffsetLeftPx = caps.PhysicalOffsetX;
    sheet.OffsetRightPx = CheckedInt32(int64_t{caps.PhysicalWidth} - caps.HorzRes - caps.PhysicalOffsetX);
    sheet.OffsetTopPx = caps.PhysicalOffsetY;
    sheet.OffsetBottomPx = CheckedInt32(int64_t{caps.PhysicalHeight} - caps.VertRes - caps.PhysicalOffsetY);
    sheet.PxPerMmX = PxPerMmFromDpi(caps.LogPixelsX);
    sheet.PxPerMmY = PxPerMmFromDpi(caps.LogPixelsY);
    return sheet;
}

// A4 at 23.622 px/mm gives 210 × 23.622 = 4960.62, which rounds to 4961. The offsets stay 0
// because typed paper has no unprintable strips.
TSheetGeometry SheetFromPaper(int widthMm, int heightMm, double pxPerMm) {
    TSheetGeometry sheet;
    sheet.PxPerMmX = pxPerMm;
    sheet.PxPerMmY = pxPerMm;
    sheet.SheetWidthPx = CheckedInt32(CheckedRound(widthMm * pxPerMm));
    sheet.SheetHeightPx = CheckedInt32(CheckedRound(heightMm * pxPerMm));
    return sheet;
}

// With 100 px near at 23.622 px/mm, 100 / 23.622 = 4.23, truncated and plus one gives 5 mm, which
// clears 118.11 px. A far strip of 130 px exceeds that, so the margin becomes trunc(5.50) + 1 = 6
// mm. A far strip that fits within the near margin leaves it unchanged.
int DefaultMarginMm(int offsetNearPx, int offsetFarPx, double pxPerMm) {
    int margin = CheckedInt32(CheckedTrunc(FloatDivide(offsetNearPx, pxPerMm)) + 1);
    // A far strip exactly as wide as the margin is already cleared.
    if (offsetFarPx > margin * pxPerMm) margin = CheckedInt32(CheckedTrunc(FloatDivide(offsetFarPx, pxPerMm)) + 1);
    return margin;
}

// For A4 at 4961 px and 23.622 px/mm: the sheet is 210.02 mm. A 5 mm margin is 118.11 px,
// truncated to 118. The usable width is 200.02 mm and the print width is 4961 − 236 = 4725 px. A 5
// mm overlap rounds to 118 px.
TSheetConversion ConvertSheet(const TSheetGeometry& sheet, const TMarginsAndOverlaps& lengths) {
    TSheetConversion c;
    c.SheetWidthMm = FloatDivide(sheet.SheetWidthPx, sheet.PxPerMmX);
    c.SheetHeightMm = FloatDivide(sheet.SheetHeightPx, sheet.PxPerMmY);
    c.MarginXPx = CheckedInt32(CheckedTrunc(lengths.MarginXMm * sheet.PxPerMmX));
    c.MarginYPx = CheckedInt32(CheckedTrunc(lengths.MarginYMm * sheet.PxPerMmY));
    c.UsableWidthMm = c.SheetWidthMm - 2.0 * lengths.MarginXMm;
    c.UsableHeightMm = c.SheetHeightMm - 2.0 * lengths.MarginYMm;
    c.PrintWidthPx = CheckedInt32(int64_t{sheet.SheetWidthPx} - 2 * int64_t{c.MarginXPx});
    c.PrintHeightPx = CheckedInt32(int64_t{sheet.SheetHeightPx} - 2 * int64_t{c.MarginYPx});
    c.OverlapXPx = CheckedInt32(CheckedRound(lengths.OverlapXMm * sheet.PxPerMmX));
    c.OverlapYPx = CheckedInt32(CheckedRound(lengths.OverlapYMm * sheet.PxPerMmY));
    return c;
}

namespace {
// Sheets needed along one axis: each sheet after the first adds one step (usable size
// minus the overlap).
int64_t SheetsAlong(int posterMm, int overlapMm, double usableMm) {
    // The step is the usable size less the overlap. For 1000 mm, a 5 mm overlap and 200.02 usable:
    // 1005 / 195.02 = 5.15, and trunc(6.15) = 6 sheets. A zero step throws; a negative one gives
    // counts below 1, which CheckedPageCount refuses.
    double steps = FloatDivide(double(posterMm) + overlapMm, usableMm - overlapMm);
    return CheckedTrunc(steps + 1);
}

// The poster length made q whole steps minus the overlap and one millimetre, q the nearest
// whole number of steps; never less than one step.
int SnapToSteps(int posterMm, int overlapMm, double usableMm) {
    // Continuing that example: q = Round(5.15) = 5, g = 5 × 195.02 − 5 = 970.1, and the result is
    // trunc(969.1) = 969. A tiny poster rounds q to 0, making g −5, so one step less 1 mm is used
    // instead.
    double step = usableMm - overlapMm;
    int64_t q = CheckedRound(FloatDivide(double(posterMm) + overlapMm, step));
    double g = q * step - overlapMm;
    if (!(g > 0)) g = step;
    return CheckedInt32(CheckedTrunc(g - 1));
}
}  // namespace

TSheetCounts CountSheets(int newWidth, int newHeight, const TSheetConversion& conversion,
                         const TMarginsAndOverlaps& lengths) {
    TSheetCounts counts;
    counts.Columns = SheetsAlong(newWidth, lengths.OverlapXMm, conversion.UsableWidthMm);
    counts.Rows = SheetsAlong(newHeight, lengths.OverlapYMm, conversion.UsableHeightMm);
    return counts;
}

// Lengths are truncated, so 1000 mm at 23.622 px/mm gives 23622 px. A length under one pixel, or
// past int32, is refused with a message naming the size.
TPosterPixels PosterPixels(int newWidth, int newHeight, double pxPerMmX, double pxPerMmY) {
    int64_t width = CheckedTrunc(newWidth * pxPerMmX);
    int64_t height = CheckedTrunc(newHeight * pxPerMmY);
    if (width < 1 || height < 1)
        throw Exception(
            Format("A poster of %d x %d mm has no printer pixels (%d x %d). "
                   "Width and height must be at least 1 mm.",
                   newWidth, newHeight, width, height));
    constexpr int64_t kMostPixels = std::numeric_limits<int32_t>::max();
    if (width > kMostPixels || height > kMostPixels)
        throw EIntOverflow(
            Format("A poster of %d x %d mm has too many printer pixels (%d x %d). At this resolution "
                   "the width may be at most %d mm and the height at most %d mm.",
                   newWidth, newHeight, width, height, CheckedTrunc(kMostPixels / pxPerMmX),
                   CheckedTrunc(kMostPixels / pxPerMmY)));
    return {CheckedInt32(width), CheckedInt32(height)};
}

namespace {
// "210" or "210.5": a length in millimetres as the messages show it.
std::string MmText(double mm) {
    // The value is rounded to a tenth, and %.6g drops a trailing ".0". Both 210.02 and 209.98
    // become "210".
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", std::floor(mm * 10 + 0.5) / 10);
    return text;
}

// Twice the margin must stay under the sheet: on a 210 mm sheet a 105 mm margin is refused.
// Truncation can still leave no print pixels, so that is checked too. The overlap must stay under
// the usable size so each step is positive.
void CheckAxis(const char* margins, const char* overlap, const char* across, int marginMm, int overlapMm,
               double sheetMm, int printPx, double usableMm) {
    if (2.0 * marginMm >= sheetMm || printPx < 1)
        throw Exception(Format("%s margins of %d mm leave nothing of a sheet %s mm %s; each must be less than %s mm.",
                               margins, marginMm, MmText(sheetMm), across, MmText(sheetMm / 2)));
    if (overlapMm >= usableMm)
        throw Exception(
            Format("An overlap of %d mm %s leaves no step from sheet to sheet; it must be less than "
                   "the %s mm the margins leave of the sheet.",
                   overlapMm, overlap, MmText(usableMm)));
}
}  // namespace

// Negatives are refused first, so CheckAxis only ever sees margins and overlaps of 0 or more. Each
// name carries its own %d for Format, once it is joined to the shared ending.
void CheckSheetSettings(const TSheetConversion& conversion, const TMarginsAndOverlaps& lengths) {
    const struct {
        const char* Name;
        int Mm;
    } lengthsOf[] = {{"The left and right margins of %d mm are", lengths.MarginXMm},
                     {"The top and bottom margins of %d mm are", lengths.MarginYMm},
                     {"An overlap of %d mm across is", lengths.OverlapXMm},
                     {"An overlap of %d mm down is", lengths.OverlapYMm}};
    for (const auto& length : lengthsOf)
        if (length.Mm < 0)
            throw Exception(
                Format(std::string(length.Name) + " negative; margins and overlaps must be 0 mm or more.", length.Mm));
    CheckAxis("The left and right", "across", "wide", lengths.MarginXMm, lengths.OverlapXMm, conversion.SheetWidthMm,
              conversion.PrintWidthPx, conversion.UsableWidthMm);
    CheckAxis("The top and bottom", "down", "high", lengths.MarginYMm, lengths.OverlapYMm, conversion.SheetHeightMm,
              conversion.PrintHeightPx, conversion.UsableHeightMm);
}

namespace {
// The widest poster of the proportion width : height (at least 1 mm) with at most kMostSheets
// sheets; the count only grows with the size, so halving the range finds it.
TPosterSize LargestPosterWithin(TPosterSize size, const TSheetConversion& conversion,
                                const TMarginsAndOverlaps& lengths) {
    // The height keeps the wanted proportion in 64 bits, with at least 1 mm. A width of 0 in the
    // size is read as 1.
    auto heightFor = [&](int64_t width) {
        return std::max<int64_t>(1, width * size.NewHeight / std::max(size.NewWidth, 1));
    };
    // Comparing Columns with kMostSheets / Rows avoids the product, which could overflow. The
    // division is safe because Rows is at least 1 by then.
    auto fits = [&](int64_t width) {
        const TSheetCounts c = CountSheets(int(width), int(heightFor(width)), conversion, lengths);
        return c.Columns >= 1 && c.Rows >= 1 && c.Columns <= kMostSheets / c.Rows;
    };
    // Rounding the midpoint up lets low = middle always advance, so the loop ends. If even 1 mm
    // does not fit, 1 is returned.
    int64_t low = 1, high = std::max(size.NewWidth, 1);
    while (low < high) {
        const int64_t middle = low + (high - low + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return {int(low), int(heightFor(low))};
}
}  // namespace

// For 101 columns and 100 rows, 10000 / 100 = 100 < 101, so the poster is refused. The count in
// the message saturates at the int64 maximum instead of wrapping.
int64_t CheckedPageCount(TPosterSize size, const TSheetConversion& conversion, const TMarginsAndOverlaps& lengths) {
    const TSheetCounts counts = CountSheets(size.NewWidth, size.NewHeight, conversion, lengths);
    if (counts.Columns < 1 || counts.Rows < 1)
        throw Exception(
            Format("The poster would need %d columns and %d rows of sheets; a poster needs at least one "
                   "of each.",
                   counts.Columns, counts.Rows));
    if (counts.Columns > kMostSheets / counts.Rows) {
        int64_t pages;
        if (__builtin_mul_overflow(counts.Columns, counts.Rows, &pages)) pages = std::numeric_limits<int64_t>::max();
        const TPosterSize fitting = LargestPosterWithin(size, conversion, lengths);
        throw Exception(
            Format("The poster would need %d sheets (%d columns and %d rows); one poster may have at most "
                   "%d. With these sheets, margins and overlaps a poster of at most %d x %d mm fits.",
                   pages, counts.Columns, counts.Rows, kMostSheets, fitting.NewWidth, fitting.NewHeight));
    }
    // Past the check the product is at most kMostSheets, so it cannot overflow.
    return counts.Columns * counts.Rows;
}

// A poster of 23622 px over a 4000 px picture reduces by 2 to 11811 : 2000. ReduceRatio refuses a
// poster side of 0, though PosterPixels never yields one.
TPosterScale PosterScale(const TPosterPixels& poster, int pictureWidth, int pictureHeight) {
    if (pictureWidth < 1 || pictureHeight < 1)
        throw Exception(
            Format("The picture has no pixels (%d x %d); bring in another picture.", pictureWidth, pictureHeight));
    TPosterScale scale{poster.PosterWidthPx, pictureWidth, poster.PosterHeightPx, pictureHeight};
    ReduceRatio(scale.ScaleXNum, scale.ScaleXDen);
    ReduceRatio(scale.ScaleYNum, scale.ScaleYDen);
    return scale;
}

// With 23.622 px/mm and 11811 : 2000, 23.622 × 25.4 × 2000 / 11811 gives 101.6, so 102 dpi.
TPictureDpi PictureDpi(const TSheetGeometry& sheet, const TPosterScale& scale) {
    // A picture pixel spans num / den printer pixels.
    auto dpi = [](double pxPerMm, int num, int den) {
        return num == 0 ? 0 : int(std::lround(pxPerMm * 25.4 * den / num));
    };
    return {dpi(sheet.PxPerMmX, scale.ScaleXNum, scale.ScaleXDen),
            dpi(sheet.PxPerMmY, scale.ScaleYNum, scale.ScaleYDen)};
}

// For 12 : 18, the remainders run 12, 6, 0, leaving x = 6 and the ratio 2 : 3.
void ReduceRatio(int& a, int& b) {
    if (a < 1 || b < 1) throw Exception(Format("Cannot reduce the ratio %d : %d.", a, b));
    // Euclid's remainders give the same divisor as repeated subtraction, without a loop
    // that runs a billion times for a ratio like 1000000000 : 1.
    int x = a, y = b;
    while (y != 0) {
        int r = x % y;
        x = y;
        y = r;
    }
    a /= x;
    b /= x;
}

// The product is taken in 64 bits and truncated: 1000 mm wide over a 4000 × 3000 picture gives 750
// mm.
int FollowProportion(int newWidth, int pictureWidth, int pictureHeight) {
    int64_t height = IntDivide(CheckedMul(newWidth, pictureHeight), pictureWidth);
    return CheckedInt32(height);
}

int SnapToPageWidth(int newWidth, int overlapXMm, double usableWidthMm) {
    return SnapToSteps(newWidth, overlapXMm, usableWidthMm);
}

int SnapToPageHeight(int newHeight, int overlapYMm, double usableHeightMm) {
    return SnapToSteps(newHeight, overlapYMm, usableHeightMm);
}

// This uses the proportion of the current size, not the picture's. For a 969 mm snapped height on
// 1000 × 750: 969 × 1000 / 750 = 1292.
int WidthForHeight(int snappedHeight, int newWidth, int newHeight) {
    return CheckedInt32(IntDivide(CheckedMul(snappedHeight, newWidth), newHeight));
}

// Without keepScale, PageHeight changes only the height. With keepScale, the width is rescaled
// from the snapped height, and then the height is recomputed from the picture's proportion, so it
// can land near, not exactly on, the snapped value. PageWidth always takes the picture's
// proportion for the height when keepScale is set.
TPosterSize ApplySplitMode(TSplitMode mode, TPosterSize size, bool keepScale, int pictureWidth, int pictureHeight,
                           const TSheetConversion& conversion, const TMarginsAndOverlaps& lengths) {
    switch (mode) {
        case TSplitMode::AsIs:
            return size;
        case TSplitMode::PageWidth:
            size.NewWidth = SnapToPageWidth(size.NewWidth, lengths.OverlapXMm, conversion.UsableWidthMm);
            break;
        case TSplitMode::PageHeight: {
            int snapped = SnapToPageHeight(size.NewHeight, lengths.OverlapYMm, conversion.UsableHeightMm);
            if (!keepScale) {
                size.NewHeight = snapped;
                return size;
            }
            size.NewWidth = WidthForHeight(snapped, size.NewWidth, size.NewHeight);
            break;
        }
    }
    if (keepScale) size.NewHeight = FollowProportion(size.NewWidth, pictureWidth, pictureHeight);
    return size;
}

// CheckSheetSettings runs before CountSheets so every step is positive. CheckedPageCount counts
// again and refuses counts below 1 or above kMostSheets, so a layout is returned only when its
// sheet count has passed that limit.
TLayout ComputeLayout(const TSheetGeometry& sheet, const TMarginsAndOverlaps& lengths, TPosterSize size,
                      int pictureWidth, int pictureHeight) {
    TLayout layout;
    // As the window does: a poster without (or beyond) printer pixels is refused first.
    layout.Poster = PosterPixels(size.NewWidth, size.NewHeight, sheet.PxPerMmX, sheet.PxPerMmY);
    layout.Conversion = ConvertSheet(sheet, lengths);
    CheckSheetSettings(layout.Conversion, lengths);
    layout.Counts = CountSheets(size.NewWidth, size.NewHeight, layout.Conversion, lengths);
    layout.Pages = CheckedPageCount(size, layout.Conversion, lengths);
    layout.Scale = PosterScale(layout.Poster, pictureWidth, pictureHeight);
    return layout;
}

}  // namespace tilvorn
