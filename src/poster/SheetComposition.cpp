#include "poster/SheetComposition.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Exceptions.h"
#include "core/Format.h"
#include "poster/HalftoneSheet.h"
#include "poster/Marks.h"

namespace tilvorn {

int FragmentBlurRadius(const TSheetLayout& l) {
    return std::min(l.ScaleXNum / l.ScaleXDen, l.ScaleYNum / l.ScaleYDen) / 2;
}

namespace {

int CheckedSize(int64_t value, const char* what) {
    if (value > INT32_MAX) throw EOutOfResources(Format("The %s is too large (%d pixels)", what, value));
    return int(std::max<int64_t>(value, 0));
}

// A working image of the given size and depth; 8 bits are grey. It is written over whole, so
// one of a run takes the block of the one before it where that holds it.
void MakeImage(TDIB& image, int width, int height, int depth) {
    if (depth == 8) image.ColorTable = GreyColorTable();
    image.PixelFormat = pf888;
    image.SetSizeInItsBlock(width, height, depth);
}

inline void PutPixel(uint8_t* row, int x, int bytes, uint8_t r, uint8_t g, uint8_t b) {
    if (bytes == 1) {
        row[x] = uint8_t((r * 77 + g * 150 + b * 29) >> 8);
        return;
    }
    uint8_t* p = row + int64_t(x) * bytes;
    p[0] = b;
    p[1] = g;
    p[2] = r;
    if (bytes == 4) p[3] = 0;
}

void CheckStop(const std::atomic<bool>* stop) {
    if (stop && stop->load(std::memory_order_relaxed)) throw EAbort();
}

// Rows between two looks at the stop flag.
constexpr int kStopRows = 64;

// A rectangle of sheet pixels, [X0, X1) × [Y0, Y1), within the sheet.
struct TSheetBox {
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    bool Holds(int64_t x, int64_t y) const { return x >= X0 && x < X1 && y >= Y0 && y < Y1; }
};

TSheetBox BoxOnSheet(const TDIB& sheet, int64_t x, int64_t y, int64_t width, int64_t height) {
    TSheetBox b;
    b.X0 = std::clamp<int64_t>(x, 0, sheet.Width());
    b.X1 = std::clamp<int64_t>(x + std::max<int64_t>(width, 0), b.X0, sheet.Width());
    b.Y0 = std::clamp<int64_t>(y, 0, sheet.Height());
    b.Y1 = std::clamp<int64_t>(y + std::max<int64_t>(height, 0), b.Y0, sheet.Height());
    return b;
}

// The rows of a fragment: the nearest-neighbour stretch of the region, region pixels outside
// the picture white, every byte of a row written (its padding too).
class TFragmentRows {
public:
    TFragmentRows(const TDIB& picture, const TPageRegion& r, int width, int height, int bytes, int64_t rowBytes)
        : source_(*picture.Image()),
          region_(r),
          height_(height),
          bytes_(bytes),
          pixelBytes_(int64_t(width) * bytes),
          rowBytes_(rowBytes),
          fast_(source_.BitCount == 24 && !source_.Compressed && source_.TopRow),
          columns_(static_cast<size_t>(width)) {
        const int64_t rw = r.Right - r.Left;
        for (int x = 0; x < width; ++x) {
            const int64_t sx = r.Left + int64_t(x) * rw / width;
            columns_[size_t(x)] = sx >= 0 && sx < source_.Width ? int(sx) : -1;
        }
        // The columns go left to right through the picture: those inside it are one run.
        const auto inside = [](int sx) { return sx >= 0; };
        firstInside_ = size_t(std::find_if(columns_.begin(), columns_.end(), inside) - columns_.begin());
        endInside_ = size_t(std::find_if(columns_.rbegin(), columns_.rend(), inside).base() - columns_.begin());
        whiteColumns_ = firstInside_ > 0 || endInside_ < columns_.size();
        trueColour_ = fast_ && bytes_ == 3 && firstInside_ < endInside_;
    }
    // The picture row fragment row y shows, or -1 where it lies outside the picture.
    int64_t PictureRow(int y) const {
        const int64_t sy = region_.Top + int64_t(y) * (region_.Bottom - region_.Top) / height_;
        return sy >= 0 && sy < source_.Height ? sy : -1;
    }
    int64_t RowBytes() const { return rowBytes_; }
    // The fragment row that shows picture row sy (-1: white).
    void Write(int64_t sy, uint8_t* out) const {
        const uint8_t* in = fast_ && sy >= 0 ? source_.TopRow + sy * source_.RowStep : nullptr;
        if (sy >= 0 && trueColour_) {
            // White only where no picture pixel goes: the columns beyond it and the padding.
            const size_t first = 3 * firstInside_, end = 3 * endInside_;
            std::memset(out, 0xFF, first);
            std::memset(out + end, 0xFF, size_t(rowBytes_) - end);
            CopyTrueColour(in, out);
            return;
        }
        if (sy < 0 || whiteColumns_) {
            std::memset(out, 0xFF, size_t(rowBytes_));
            if (sy < 0) return;
        } else {
            std::memset(out + pixelBytes_, 0xFF, size_t(rowBytes_ - pixelBytes_));
        }
        for (size_t x = 0; x < columns_.size(); ++x) {
            const int sx = columns_[x];
            if (sx < 0) continue;
            if (fast_) {
                const uint8_t* p = in + int64_t(sx) * 3;
                PutPixel(out, int(x), bytes_, p[2], p[1], p[0]);
            } else {
                TColor c = GetStorePixel(source_, sx, int(sy));
                PutPixel(out, int(x), bytes_, ColorRed(c), ColorGreen(c), ColorBlue(c));
            }
        }
    }

private:
    // A 24-bit picture row into the columns of a 24-bit row that lie inside the picture: each
    // picture pixel is loaded once for the run of columns that show it and stored four bytes at
    // a time, the spare byte overwritten by the next column (the last column inside gets its
    // three alone, as a white column or the row's end may follow). A load takes four bytes
    // where the picture's next pixel follows in the row.
    void CopyTrueColour(const uint8_t* in, uint8_t* out) const {
        const int* columns = columns_.data();
        const size_t last = endInside_ - 1;
        const int lastColumn = source_.Width - 1;
        auto pixel = [&](int sx) {
            uint32_t v = 0;
            const uint8_t* p = in + int64_t(sx) * 3;
            if (sx < lastColumn)
                std::memcpy(&v, p, 4);
            else
                std::memcpy(&v, p, 3);
            return v;
        };
        for (size_t x = firstInside_; x < last;) {
            const int sx = columns[x];
            const uint32_t v = pixel(sx);
            do {
                std::memcpy(out + 3 * x, &v, 4);
                ++x;
            } while (x < last && columns[x] == sx);
        }
        const uint32_t v = pixel(columns[last]);
        std::memcpy(out + 3 * last, &v, 3);
    }

    const TDIBStore& source_;
    TPageRegion region_;
    int height_, bytes_;
    int64_t pixelBytes_, rowBytes_;
    bool fast_, whiteColumns_ = false, trueColour_ = false;
    std::vector<int> columns_;
    size_t firstInside_ = 0, endInside_ = 0;  // the columns inside the picture
};

// The whole fragment. A row that shows the same picture row as the one above is a copy of it.
void CutFragment(const TDIB& picture, const TPageRegion& r, TDIB& fragment, const std::atomic<bool>* stop) {
    const TFragmentRows rows(picture, r, fragment.Width(), fragment.Height(), fragment.BitCount() / 8,
                             fragment.RowBytes());
    const int64_t step = fragment.RowStep();
    uint8_t* top = fragment.TopRow();
    int64_t rowAbove = -2;
    for (int y = 0; y < fragment.Height(); ++y) {
        if (y % kStopRows == 0) CheckStop(stop);
        const int64_t sy = rows.PictureRow(y);
        uint8_t* out = top + int64_t(y) * step;
        if (sy == rowAbove)
            std::memcpy(out, out - step, size_t(rows.RowBytes()));
        else
            rows.Write(sy, out);
        rowAbove = sy;
    }
}

// The page window of the fragment onto the sheet's page window, byte for byte, clipped to both
// pictures: fragment pixel (FromX + i, FromY + j) lands on sheet pixel (X0 + i, Y0 + j) of Box.
class TWindowCopy {
public:
    TWindowCopy(const TSheetLayout& l, const TPageRegion& r, int fragmentWidth, int fragmentHeight, TDIB& sheet)
        : bytes_(sheet.BitCount() / 8), sheetTop_(sheet.TopRow()), sheetStep_(sheet.RowStep()) {
        if (fragmentWidth <= 0 || fragmentHeight <= 0) return;
        int64_t fx = r.WindowX, fy = r.WindowY, sx = l.MarginXPx, sy = l.MarginYPx;
        int64_t w = l.PrintWidthPx, h = l.PrintHeightPx;
        auto clip = [](int64_t& from, int64_t& to, int64_t& length, int64_t fromSize, int64_t toSize) {
            int64_t skip = std::max<int64_t>({0, -from, -to});
            from += skip;
            to += skip;
            length -= skip;
            length = std::min({length, fromSize - from, toSize - to});
        };
        clip(fx, sx, w, fragmentWidth, sheet.Width());
        clip(fy, sy, h, fragmentHeight, sheet.Height());
        if (w <= 0 || h <= 0) return;
        fromX_ = fx;
        fromY_ = fy;
        box_ = {sx, sy, sx + w, sy + h};
    }
    // The sheet pixels the copy covers.
    const TSheetBox& Box() const { return box_; }
    // Fragment row y's part of the window, if it has one.
    void Row(int64_t y, const uint8_t* fragmentRow) {
        const int64_t to = box_.Y0 + y - fromY_;
        if (to < box_.Y0 || to >= box_.Y1) return;
        std::memcpy(sheetTop_ + to * sheetStep_ + box_.X0 * bytes_, fragmentRow + fromX_ * bytes_,
                    size_t((box_.X1 - box_.X0) * bytes_));
    }
    void All(TDIB& fragment) {
        if (box_.Y0 == box_.Y1) return;
        const uint8_t* top = fragment.TopRow();
        for (int64_t y = fromY_; y < fromY_ + box_.Y1 - box_.Y0; ++y) Row(y, top + y * fragment.RowStep());
    }

private:
    int bytes_;
    uint8_t* sheetTop_;
    int64_t sheetStep_;
    int64_t fromX_ = 0, fromY_ = 0;
    TSheetBox box_;
};

// A 24-bit sheet's fragment made a row at a time as the blur asks for it and blurred a row at
// a time straight into the sheet, so that it is never made whole. False, with nothing done,
// where the blur's small windows do not apply.
bool BlurFragmentIntoSheet(const TSheetLayout& l, const TPageRegion& r, const TDIB& picture, int width, int height,
                           TWindowCopy& copy, const std::atomic<bool>* stop) {
    if (width <= 0 || height <= 0) return false;
    const TFragmentRows rows(picture, r, width, height, 3, DIBRowBytes(width, 24));
    std::vector<uint8_t> made(size_t(rows.RowBytes())), blurred(size_t(rows.RowBytes()));
    int64_t shown = -2;  // the picture row in made
    const std::function<const uint8_t*(int)> source = [&](int y) {
        if (y % kStopRows == 0) CheckStop(stop);
        if (const int64_t sy = rows.PictureRow(y); sy != shown) {
            rows.Write(sy, made.data());
            shown = sy;
        }
        return static_cast<const uint8_t*>(made.data());
    };
    return BlurRowsOf(
        width, height, FragmentBlurRadius(l), source, [&](int) { return blurred.data(); },
        [&](int y) { copy.Row(y, blurred.data()); });
}

// White everywhere but inside keep.
void FillWhiteAround(TDIB& sheet, const TSheetBox& keep) {
    const int bytes = sheet.BitCount() / 8;
    uint8_t* top = sheet.TopRow();
    for (int64_t y = 0; y < sheet.Height(); ++y) {
        uint8_t* row = top + y * sheet.RowStep();
        if (y < keep.Y0 || y >= keep.Y1 || keep.X0 == keep.X1) {
            std::memset(row, 0xFF, size_t(sheet.RowBytes()));
            continue;
        }
        std::memset(row, 0xFF, size_t(keep.X0 * bytes));
        std::memset(row + keep.X1 * bytes, 0xFF, size_t(sheet.RowBytes() - keep.X1 * bytes));
    }
}

// The guide lines where the page window leaves them visible: the pixels the block path
// keeps after its copy covers the window.
void DrawGuideLinesAround(const TSheetLayout& l, const TPageRegion& r, const TSheetBox& window, TDIB& sheet) {
    const TGuideLines lines = GuideLinesOf(l, r);
    const int bytes = sheet.BitCount() / 8;
    uint8_t* top = sheet.TopRow();
    for (int64_t x : lines.Columns) {
        if (x < 0 || x >= sheet.Width()) continue;
        for (int64_t y = 0; y < sheet.Height(); ++y)
            if (!window.Holds(x, y)) PutPixel(top + y * sheet.RowStep(), int(x), bytes, 0, 0, 0);
    }
    for (int64_t y : lines.Rows) {
        if (y < 0 || y >= sheet.Height()) continue;
        uint8_t* row = top + y * sheet.RowStep();
        for (int64_t x = 0; x < sheet.Width(); ++x)
            if (!window.Holds(x, y)) PutPixel(row, int(x), bytes, 0, 0, 0);
    }
}

// The sheet as the block path leaves it, each pixel written once: the poster's part of the page
// window interpolated from the picture, white paper around it, the guide lines outside the
// window. False (nothing drawn) when the window is too large for the filter.
bool ComposeSmoothly(const TSheetLayout& l, const TPageRegion& r, const TDIB& picture, TDIB& sheet,
                     const std::atomic<bool>* stop, TPictureWords* sourceWords) {
    TEnlargeWindow w;
    w.PosterX = r.K;
    w.PosterY = r.I;
    w.SheetX = l.MarginXPx;
    w.SheetY = l.MarginYPx;
    w.Width = std::min<int64_t>(l.PrintWidthPx, int64_t{l.PosterWidthPx} - r.K);
    w.Height = std::min<int64_t>(l.PrintHeightPx, int64_t{l.PosterHeightPx} - r.I);
    w.ScaleX = double(l.ScaleXDen) / l.ScaleXNum;
    w.ScaleY = double(l.ScaleYDen) / l.ScaleYNum;
    if (!EnlargeSmoothly(picture, w, sheet, stop, sourceWords)) return false;
    FillWhiteAround(sheet, picture.Empty() ? TSheetBox{} : BoxOnSheet(sheet, w.SheetX, w.SheetY, w.Width, w.Height));
    DrawGuideLinesAround(l, r, BoxOnSheet(sheet, l.MarginXPx, l.MarginYPx, l.PrintWidthPx, l.PrintHeightPx), sheet);
    return true;
}

}  // namespace

void PrepareForSheets(TDIB& picture) {
    // Taking the rows through the picture unpacks them once, before any pixel is read.
    if (!picture.Image()->TopRow || picture.Image()->Compressed) picture.TopRow();
}

void ComposeSheet(const TSheetLayout& l, TDIB& picture, int64_t page, int colorDepth, TDIB& sheet,
                  const std::function<void(int)>& step, const std::atomic<bool>* stop, TSheetScratch* scratch) {
    auto report = [&](int s) {
        if (step) step(s);
    };
    PrepareForSheets(picture);
    TPageRegion r = RegionOfPage(l, page);
    MakeImage(sheet, l.SheetWidthPx, l.SheetHeightPx, colorDepth);
    if (sheet.Empty()) throw EOutOfResources("The sheet has no pixels");
    if (l.Halftone.On()) {
        // The page window is white paper with the poster's dots; around it the guide lines.
        const THalftoneTarget t = HalftoneTargetOf(l, r);
        RenderHalftone(HalftonePosterOf(l, picture), sheet, t, stop);
        const TSheetBox window = BoxOnSheet(sheet, t.X0, t.Y0, l.PrintWidthPx, l.PrintHeightPx);
        FillWhiteAround(sheet, window);
        DrawGuideLinesAround(l, r, window, sheet);
        if (l.Labels) DrawSheetLabels(l, page, sheet);
        for (int s = 1; s <= 3; ++s) report(s);
        return;
    }
    if (l.Enlargement == TEnlargement::Smooth &&
        ComposeSmoothly(l, r, picture, sheet, stop, scratch ? &scratch->SourceWords : nullptr)) {
        if (l.Labels) DrawSheetLabels(l, page, sheet);
        for (int s = 1; s <= 3; ++s) report(s);
        return;
    }
    {
        const int width = CheckedSize(r.FragmentWidth, "fragment"), height = CheckedSize(r.FragmentHeight, "fragment");
        TWindowCopy copy(l, r, width, height, sheet);
        TDIB ownFragment;
        if (colorDepth != 24 || !BlurFragmentIntoSheet(l, r, picture, width, height, copy, stop)) {
            TDIB& fragment = scratch ? scratch->Fragment : ownFragment;
            MakeImage(fragment, width, height, colorDepth);
            if (!fragment.Empty()) {
                CutFragment(picture, r, fragment, stop);
                // The blur reports its rows; a stop asked for meanwhile ends it there.
                fragment.OnProgress = nullptr;
                if (stop)
                    fragment.OnProgress = [stop](TGraphic&, TProgressStage stage, uint8_t, bool, const TRect&,
                                                 const std::string&) {
                        if (stage == TProgressStage::psRunning) CheckStop(stop);
                    };
                fragment.Blur(colorDepth, FragmentBlurRadius(l));
                CheckStop(stop);
                copy.All(fragment);
            }
        }
        report(1);
        CheckStop(stop);
        report(2);
        // The copy covers the window; the paper around it is white, with the guide lines.
        FillWhiteAround(sheet, copy.Box());
        DrawGuideLinesAround(l, r, copy.Box(), sheet);
        if (l.Labels) DrawSheetLabels(l, page, sheet);
        report(3);
    }  // a fragment of its own goes before the sheet is output
}

}  // namespace tilvorn
