/*
 * Turns a poster picture into a softened or halftone preview image and marks sheets on it for the
 * window. PreviewScale picks the fit, and the two builders render the image and keep the last one,
 * keyed by the picture's pixel store and every size and setting they took. DrawPreviewGrid,
 * DimUnchosenPages and PointerCell all cut sheets with GridStep, so the dotted lines, the dimmed
 * cells and the pointer's cell agree. Decoration goes after Build, on the preview it fills.
 */
#include "poster/Preview.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "poster/Geometry.h"
#include "core/Exceptions.h"
#include "core/IntText.h"

namespace tilvorn {

namespace {

// Guards the blur radius divisions in Build against a zero width.
int DivideInt(int dividend, int divisor) {
    if (divisor == 0) throw EDivByZero("Division by zero");
    return dividend / divisor;
}

}  // namespace

double PreviewScale(int areaWidth, int areaHeight, int posterWidthMm, int posterHeightMm) {
    double sx = FloatDivide(areaWidth - 6, posterWidthMm);
    double sy = FloatDivide(areaHeight - 6, posterHeightMm);
    return sy > sx ? sx : sy;
}

void TPreviewBuilder::Reset() {
    picture_.Clear();
    built_.Clear();
    // A size of -1 never matches, because Build returns early for sizes up to 0, so the next Build
    // always renders again.
    width_ = height_ = -1;
}

void TPreviewBuilder::Build(TDIB& picture, int previewWidth, int previewHeight, TDIB& preview) {
    if (previewWidth <= 0 || previewHeight <= 0 || picture.Empty()) {
        preview.Clear();  // an area too small for a single pixel shows nothing
        return;
    }
    // The kept picture shares the pixel store, so an unchanged store pointer means the very
    // same pixels: the picture is replaced as a whole, never edited in place.
    bool same =
        !picture.Empty() && picture.Image() == picture_.Image() && previewWidth == width_ && previewHeight == height_;
    // Rebuilds on a new store or a new size, and nothing else triggers one.
    if (!same) {
        TDIB made;
        if (previewWidth < picture.Width()) {
            // Blurred, then stretched; but only the pixels the stretch takes are blurred.
            picture.BlurSampled(DivideInt(picture.Width(), previewWidth) - 1, previewWidth, previewHeight, made);
        } else {
            made.SetSize(previewWidth, previewHeight, 24);
            made.Canvas().StretchDraw({0, 0, previewWidth, previewHeight}, picture);
            // Example: a picture 300 wide stretched to 900 is blurred with radius 3.
            made.Blur(24, DivideInt(made.Width(), picture.Width()));
        }
        built_.Assign(made);
        picture_.Assign(picture);
        width_ = previewWidth;
        height_ = previewHeight;
        // Counts only real renders, not answers from the kept image.
        ++renders_;
    }
    preview.Assign(built_);
}

void THalftonePreviewBuilder::Reset() {
    picture_.Clear();
    built_.Clear();
    width_ = height_ = -1;
}

void THalftonePreviewBuilder::Build(TDIB& picture, const THalftone& settings, double posterWidthMm,
                                    double posterHeightMm, int previewWidth, int previewHeight, TDIB& preview) {
    // Written as !(x > 0) so that a NaN size is rejected too.
    if (previewWidth <= 0 || previewHeight <= 0 || picture.Empty() || !(posterWidthMm > 0) || !(posterHeightMm > 0)) {
        preview.Clear();
        return;
    }
    // Only these four settings fields decide whether the kept dots are reused.
    const bool same = picture.Image() == picture_.Image() && previewWidth == width_ && previewHeight == height_ &&
        posterWidthMm == widthMm_ && posterHeightMm == heightMm_ && settings.DotMm == settings_.DotMm &&
        settings.Shape == settings_.Shape && settings.Ink == settings_.Ink && settings.Colour == settings_.Colour;
    if (!same) {
        picture.TopRow();  // rows laid out before the dots read them
        TDIB made;
        made.PixelFormat = pf888;
        made.SetSize(previewWidth, previewHeight, 24);
        THalftoneTarget t;
        // Example: a 400-pixel preview of an 800 mm poster draws at 0.5 pixels per millimetre.
        t.PxPerMmX = previewWidth / posterWidthMm;
        t.PxPerMmY = previewHeight / posterHeightMm;
        // The target spans the whole preview.
        t.X1 = previewWidth;
        t.Y1 = previewHeight;
        RenderHalftone(THalftonePoster(settings, picture, posterWidthMm, posterHeightMm), made, t);
        built_.Assign(made);
        picture_.Assign(picture);
        settings_ = settings;
        widthMm_ = posterWidthMm;
        heightMm_ = posterHeightMm;
        width_ = previewWidth;
        height_ = previewHeight;
        ++renders_;
    }
    preview.Assign(built_);
}

// Example: 190 mm usable, 10 mm overlap, a 600-pixel preview and a 1200 mm poster give 180 × 600 /
// 1200 = 90 pixels.
double GridStep(double usableMm, int overlapMm, int previewSize, int posterSizeMm) {
    return (usableMm - overlapMm) * previewSize / posterSizeMm;
}

void DrawPreviewGrid(TDIB& preview, int columns, int rows, double usableWidthMm, int overlapXMm, double usableHeightMm,
                     int overlapYMm, int posterWidthMm, int posterHeightMm) {
    // A single sheet has no cuts to draw.
    if (preview.Empty() || (columns <= 1 && rows <= 1)) return;
    const int width = preview.Width(), height = preview.Height();
    TCanvas& canvas = preview.Canvas();
    canvas.Pen.Color = clBlack;
    canvas.Pen.Style = TPenStyle::psDot;
    const double columnStep = GridStep(usableWidthMm, overlapXMm, width, posterWidthMm);
    // With a step of 90 and 3 columns, lines go at x = 90 and 180.
    for (int m = 1; m < columns; ++m) {
        int x = int(CheckedTrunc(columnStep * m));
        canvas.MoveTo(x, 0);
        canvas.LineTo(x, height);
    }
    const double rowStep = GridStep(usableHeightMm, overlapYMm, height, posterHeightMm);
    for (int m = 1; m < rows; ++m) {
        int y = int(CheckedTrunc(rowStep * m));
        canvas.MoveTo(0, y);
        canvas.LineTo(width, y);
    }
    // Puts back the solid pen that other drawing on this canvas expects.
    canvas.Pen.Style = TPenStyle::psSolid;
}

void DimUnchosenPages(TDIB& preview, int columns, int rows, double usableWidthMm, int overlapXMm, double usableHeightMm,
                      int overlapYMm, int posterWidthMm, int posterHeightMm, const TSetAsString& chosen) {
    // The pixel loop below steps three bytes a pixel, so only 24-bit previews are handled.
    if (preview.Empty() || preview.BitCount() != 24 || columns < 1 || rows < 1) return;
    const int width = preview.Width(), height = preview.Height();
    const double columnStep = GridStep(usableWidthMm, overlapXMm, width, posterWidthMm);
    const double rowStep = GridStep(usableHeightMm, overlapYMm, height, posterHeightMm);
    // Also rejects NaN steps, which would break the floor below.
    if (!(columnStep > 0 && rowStep > 0)) return;
    // The cell of a pixel as the pointer finds it; the last column and row take the rest.
    auto cellOf = [](int at, double step, int count) {
        // Example: step 90 with 3 columns maps x = 250 to 2, and x = 300 to 3, which is capped to
        // 2.
        return int(std::min<double>(count - 1, std::floor(at / step)));
    };
    std::vector<int> columnOf(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) columnOf[size_t(x)] = cellOf(x, columnStep, columns);
    // Holds, per column, whether the current row's page is chosen. It is refilled only when y
    // enters a new row.
    std::vector<bool> rowChosen(static_cast<size_t>(columns));
    int lastRow = -1;
    for (int y = 0; y < height; ++y) {
        const int row = cellOf(y, rowStep, rows);
        if (row != lastRow) {
            // The column of a pixel never decreases with x, so columnOf.back() is the last column
            // any pixel reaches.
            for (int column = 0; column < columns && column <= columnOf.back(); ++column) {
                // Pages are numbered row by row from 1. Example: row 1, column 2 of 3 columns is
                // page 6. The bound check keeps the narrowing to int32 exact.
                const int64_t page = int64_t{row} * columns + column + 1;
                rowChosen[size_t(column)] = page <= INT32_MAX && chosen.Contains(int32_t(page));
            }
            lastRow = row;
        }
        uint8_t* pixel = preview.ScanLine(y);
        for (int x = 0; x < width; ++x, pixel += 3) {
            if (rowChosen[size_t(columnOf[size_t(x)])]) continue;
            // Example: 255 becomes (510 + 384) / 5 = 178 and 0 becomes 76.
            for (int channel = 0; channel < 3; ++channel) pixel[channel] = uint8_t((2 * pixel[channel] + 3 * 128) / 5);
        }
    }
}

std::optional<TPointerCell> PointerCell(int x, int y, int controlWidth, int controlHeight, int previewWidth,
                                        int previewHeight, double usableWidthMm, int overlapXMm, double usableHeightMm,
                                        int overlapYMm, int posterWidthMm, int posterHeightMm,
                                        const std::string& columnsText) {
    // Removes the centring offset, then clamps to [0, previewWidth]. Example: a 700-wide control
    // holding a 600-wide preview, with x = 80, gives 30.
    const int px = std::min(previewWidth, std::max(0, x - (controlWidth - previewWidth) / 2));
    const int py = std::min(previewHeight, std::max(0, y - (controlHeight - previewHeight) / 2));
    const double cs = GridStep(usableWidthMm, overlapXMm, previewWidth, posterWidthMm);
    const double rs = GridStep(usableHeightMm, overlapYMm, previewHeight, posterHeightMm);
    if (!(cs > 0 && rs > 0)) return std::nullopt;
    // The column is found by truncation, the same cell the grid lines bound.
    const int64_t column = CheckedTrunc(px / cs);
    const int64_t row = CheckedTrunc(py / rs);
    const int64_t columns = StrToInt(columnsText);
    // Column and row are reported from 1, and the page is numbered the same row-major way as in
    // DimUnchosenPages.
    return TPointerCell{column + 1, row + 1, row * columns + column + 1};
}

}  // namespace tilvorn
