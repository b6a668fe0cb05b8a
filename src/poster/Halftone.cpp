#include "poster/Halftone.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/Exceptions.h"

namespace tilvorn {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A screen's angle turns it counter-clockwise as the poster is seen; the poster's y runs down.
double ScreenRadians(double angleDeg) { return -angleDeg * kPi / 180; }

uint8_t RedOf(uint32_t rgb) { return uint8_t(rgb >> 16); }
uint8_t GreenOf(uint32_t rgb) { return uint8_t(rgb >> 8); }
uint8_t BlueOf(uint32_t rgb) { return uint8_t(rgb); }

const std::array<double, 256>& LinearTable() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            t[size_t(i)] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

uint8_t SrgbOfLinear(double value) {
    value = std::clamp(value, 0.0, 1.0);
    const double v = value <= 0.0031308 ? value * 12.92 : 1.055 * std::pow(value, 1 / 2.4) - 0.055;
    return uint8_t(std::lround(v * 255));
}

uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

// The area of a disc of radius r clipped to the unit square centred on the disc.
double ClippedDiscArea(double r) {
    constexpr double h = 0.5;
    if (r <= h) return kPi * r * r;
    if (r * r >= 2 * h * h) return 1;
    const double w = std::sqrt(r * r - h * h);
    return kPi * r * r - 4 * (r * r * std::acos(h / r) - h * w);
}

// Radii beyond π/4 coverage, where the disc is clipped, in even steps of coverage.
constexpr int kRadiusSteps = 4096;
const std::vector<double>& ClippedRadii() {
    static const std::vector<double> radii = [] {
        std::vector<double> t(kRadiusSteps + 1);
        const double first = kPi / 4;
        for (int i = 0; i <= kRadiusSteps; ++i) {
            const double want = first + (1 - first) * i / kRadiusSteps;
            double lo = 0.5, hi = std::sqrt(0.5);
            for (int k = 0; k < 60; ++k) {
                const double mid = (lo + hi) / 2;
                (ClippedDiscArea(mid) < want ? lo : hi) = mid;
            }
            t[size_t(i)] = (lo + hi) / 2;
        }
        return t;
    }();
    return radii;
}

// The screens' angles and inks: cyan 15°, magenta 75°, yellow 0°, black 45°.
struct TSeparation {
    double AngleDeg;
    uint32_t Ink;
};
constexpr std::array<TSeparation, 4> kSeparations{{{15, 0x00FFFF}, {75, 0xFF00FF}, {0, 0xFFFF00}, {45, 0x000000}}};

// A cell's dot from its light, for each kind of ink.
struct TDotInk {
    double Coverage = 0;
    uint32_t Colour = 0;
};

TDotInk InkOf(const THalftone& settings, const THalftoneScreen& screen, const THalftonePoster::TLight& m) {
    switch (settings.Ink) {
        case THalftoneInk::Black:
        case THalftoneInk::Colour: {
            const double light = 0.2126 * m.Red + 0.7152 * m.Green + 0.0722 * m.Blue;
            return {1 - light, screen.Ink};
        }
        case THalftoneInk::Picture: {
            // The dot's colour and area leave the cell's light on average: white paper over
            // 1 − a of it and the colour c over a, (1 − a) + a·c = m per channel; the darkest
            // channel's ink needs the most area, and there c is 0.
            const double a = 1 - std::min({m.Red, m.Green, m.Blue});
            if (a <= 0) return {};
            auto channel = [a](double v) { return SrgbOfLinear(1 - (1 - v) / a); };
            return {a, Rgb(channel(m.Red), channel(m.Green), channel(m.Blue))};
        }
        case THalftoneInk::Cmyk: {
            // Full black generation: black takes the grey, the process colours what is left of
            // each channel, so (1 − c)(1 − k) = red's light where the screens overlap at random.
            const double most = std::max({m.Red, m.Green, m.Blue});
            if (screen.Separation == 3) return {1 - most, screen.Ink};
            if (most <= 0) return {0, screen.Ink};
            const double v = screen.Separation == 0 ? m.Red : screen.Separation == 1 ? m.Green : m.Blue;
            return {1 - v / most, screen.Ink};
        }
    }
    return {};
}

}  // namespace

std::optional<double> ParseLengthMm(const std::string& text) {
    static const std::map<std::string, double> kUnits = {
        {"", 1}, {"mm", 1}, {"cm", 10}, {"in", 25.4}, {"pt", 25.4 / 72}};
    size_t at = 0;
    bool digits = false, point = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            break;
    }
    if (!digits) return std::nullopt;
    const double number = std::strtod(text.substr(0, at).c_str(), nullptr);
    size_t unit = at;
    while (unit < text.size() && text[unit] == ' ') ++unit;
    std::string name = text.substr(unit);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const auto found = kUnits.find(name);
    if (found == kUnits.end()) return std::nullopt;
    return number * found->second;
}

bool ParseHalftoneInk(const std::string& text, THalftone& settings) {
    std::string name = text;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static const std::map<std::string, THalftoneInk> kNamed = {
        {"black", THalftoneInk::Black}, {"picture", THalftoneInk::Picture}, {"cmyk", THalftoneInk::Cmyk}};
    if (const auto named = kNamed.find(name); named != kNamed.end()) {
        settings.Ink = named->second;
        return true;
    }
    if (name.size() != 7 || name[0] != '#' || name.find_first_not_of("0123456789abcdef", 1) != std::string::npos)
        return false;
    settings.Ink = THalftoneInk::Colour;
    settings.Colour = uint32_t(std::stoul(name.substr(1), nullptr, 16));
    return true;
}

bool ParseHalftoneShape(const std::string& text, THalftone& settings) {
    if (text == "round")
        settings.Shape = THalftoneShape::Round;
    else if (text == "square")
        settings.Shape = THalftoneShape::Square;
    else
        return false;
    return true;
}

double LinearOfSrgb(uint8_t value) { return LinearTable()[value]; }

uint8_t GreyOfColour(uint32_t rgb) { return uint8_t((RedOf(rgb) * 77 + GreenOf(rgb) * 150 + BlueOf(rgb) * 29) >> 8); }

double RoundDotRadius(double coverage) {
    coverage = std::clamp(coverage, 0.0, 1.0);
    const double first = kPi / 4;
    if (coverage <= first) return std::sqrt(coverage / kPi);
    const std::vector<double>& radii = ClippedRadii();
    const double at = (coverage - first) / (1 - first) * kRadiusSteps;
    const int i = std::min(int(at), kRadiusSteps - 1);
    const double f = at - i;
    return radii[size_t(i)] * (1 - f) + radii[size_t(i) + 1] * f;
}

std::vector<THalftoneScreen> HalftoneScreens(const THalftone& settings) {
    switch (settings.Ink) {
        case THalftoneInk::Black:
        case THalftoneInk::Picture:
            return {{0, 0x000000, -1}};
        case THalftoneInk::Colour:
            return {{0, settings.Colour & 0xFFFFFF, -1}};
        case THalftoneInk::Cmyk: {
            std::vector<THalftoneScreen> screens;
            for (size_t i = 0; i < kSeparations.size(); ++i)
                screens.push_back({kSeparations[i].AngleDeg, kSeparations[i].Ink, int(i)});
            return screens;
        }
    }
    return {};
}

void HalftoneCellCentre(double dotMm, double angleDeg, int64_t column, int64_t row, double& x, double& y) {
    const double a = ScreenRadians(angleDeg), c = std::cos(a), s = std::sin(a);
    const double u = (double(column) + 0.5) * dotMm, v = (double(row) + 0.5) * dotMm;
    x = u * c - v * s;
    y = u * s + v * c;
}

THalftonePoster::THalftonePoster(const THalftone& settings, const TDIB& picture, double widthMm, double heightMm)
    : settings_(settings), screens_(HalftoneScreens(settings)), widthMm_(widthMm), heightMm_(heightMm) {
    if (!settings_.On()) throw EInvalidOperation("The halftone has no dot size");
    if (picture.Empty() || widthMm <= 0 || heightMm <= 0) return;
    picture_ = picture.Image();
    pictureXPerMm_ = picture.Width() / widthMm;
    pictureYPerMm_ = picture.Height() / heightMm;
    // About one sample per picture pixel across a cell, at least two, at most sixteen.
    const double across = settings_.DotMm * std::max(pictureXPerMm_, pictureYPerMm_);
    samples_ = int(std::clamp(std::ceil(across), 2.0, 16.0));
}

std::optional<THalftonePoster::TLight> THalftonePoster::CellLight(double angleDeg, int64_t column, int64_t row) const {
    if (!picture_) return std::nullopt;
    const double a = ScreenRadians(angleDeg), c = std::cos(a), s = std::sin(a);
    const double pitch = settings_.DotMm, step = pitch / samples_;
    const std::array<double, 256>& linear = LinearTable();
    const TDIBStore& p = *picture_;
    const bool fast = p.BitCount == 24 && p.TopRow && !p.Compressed;
    double red = 0, green = 0, blue = 0;
    int inside = 0;
    for (int j = 0; j < samples_; ++j) {
        const double v = double(row) * pitch + (j + 0.5) * step;
        for (int i = 0; i < samples_; ++i) {
            const double u = double(column) * pitch + (i + 0.5) * step;
            const double x = u * c - v * s, y = u * s + v * c;
            // Beyond the poster's edges the picture's edge pixels go on.
            const int px = std::clamp(int(std::floor(x * pictureXPerMm_)), 0, p.Width - 1);
            const int py = std::clamp(int(std::floor(y * pictureYPerMm_)), 0, p.Height - 1);
            if (fast) {
                const uint8_t* q = p.TopRow + int64_t(py) * p.RowStep + int64_t(px) * 3;
                blue += linear[q[0]];
                green += linear[q[1]];
                red += linear[q[2]];
            } else {
                const TColor colour = GetStorePixel(p, px, py);
                red += linear[ColorRed(colour)];
                green += linear[ColorGreen(colour)];
                blue += linear[ColorBlue(colour)];
            }
            ++inside;
        }
    }
    if (inside == 0) return std::nullopt;
    return TLight{red / inside, green / inside, blue / inside};
}

std::vector<THalftoneDot> THalftonePoster::DotsIn(size_t screen, double x0, double y0, double x1, double y1) const {
    std::vector<THalftoneDot> dots;
    if (screen >= screens_.size() || !(x1 > x0) || !(y1 > y0)) return dots;
    x0 = std::max(x0, 0.0);
    y0 = std::max(y0, 0.0);
    x1 = std::min(x1, widthMm_);
    y1 = std::min(y1, heightMm_);
    if (!(x1 > x0) || !(y1 > y0)) return dots;
    const THalftoneScreen& sc = screens_[screen];
    const double a = ScreenRadians(sc.AngleDeg), c = std::cos(a), s = std::sin(a);
    const double pitch = settings_.DotMm;
    // The rectangle's corners in the lattice's frame give the cells to look at.
    double uLo = INFINITY, uHi = -INFINITY, vLo = INFINITY, vHi = -INFINITY;
    for (double x : {x0, x1})
        for (double y : {y0, y1}) {
            const double u = x * c + y * s, v = -x * s + y * c;
            uLo = std::min(uLo, u), uHi = std::max(uHi, u), vLo = std::min(vLo, v), vHi = std::max(vHi, v);
        }
    const int64_t i0 = int64_t(std::floor(uLo / pitch)), i1 = int64_t(std::floor(uHi / pitch));
    const int64_t j0 = int64_t(std::floor(vLo / pitch)), j1 = int64_t(std::floor(vHi / pitch));
    const double reach = pitch * std::sqrt(0.5);  // from a cell's centre to its corners
    for (int64_t j = j0; j <= j1; ++j)
        for (int64_t i = i0; i <= i1; ++i) {
            THalftoneDot d;
            d.Column = i;
            d.Row = j;
            HalftoneCellCentre(pitch, sc.AngleDeg, i, j, d.X, d.Y);
            if (d.X + reach < x0 || d.X - reach > x1 || d.Y + reach < y0 || d.Y - reach > y1) continue;
            const std::optional<TLight> light = CellLight(sc.AngleDeg, i, j);
            if (!light) continue;
            const TDotInk ink = InkOf(settings_, sc, *light);
            if (ink.Coverage <= 1e-6) continue;
            d.Coverage = std::min(ink.Coverage, 1.0);
            d.Colour = ink.Colour;
            dots.push_back(d);
        }
    return dots;
}

// ---------------------------------------------------------------------------------------------
// Raster

namespace {

// A dot in the target's pixels, measured in x pixels on both axes (rows are scaled by
// YScale, so that the cell is square): the cell's two slabs and, for a round dot, its disc.
struct TRasterDot {
    double X = 0, Y = 0;  // centre, y already scaled
    double Cos = 1, Sin = 0;
    double Half = 0;  // half the width of each slab
    double Radius = -1;  // the disc; below 0 none
    int64_t Top = 0, Bottom = 0;  // rows [Top, Bottom) it may touch
    uint32_t Colour = 0;
};

// Where along a row |A·dx + B| <= H holds, as an interval of dx (intersected into lo, hi).
void Slab(double a, double b, double h, double& lo, double& hi) {
    if (h < 0) {
        lo = INFINITY;
        return;
    }
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > h) lo = INFINITY;
        return;
    }
    double from = (-h - b) / a, to = (h - b) / a;
    if (from > to) std::swap(from, to);
    lo = std::max(lo, from);
    hi = std::min(hi, to);
}

// The pixels of row y the dot reaches past by t (t = 0.5: touched at all; t = −0.5: wholly
// covered), as the columns whose centres lie inside.
void RowSpan(const TRasterDot& d, double yCentre, double t, int64_t& first, int64_t& last) {
    const double dy = yCentre - d.Y;
    double lo = -INFINITY, hi = INFINITY;
    Slab(d.Cos, d.Sin * dy, d.Half + t, lo, hi);
    Slab(-d.Sin, d.Cos * dy, d.Half + t, lo, hi);
    if (d.Radius >= 0 && lo <= hi) {
        const double r = d.Radius + t;
        const double w2 = r * r - dy * dy;
        if (r < 0 || w2 < 0) {
            lo = INFINITY;
        } else {
            const double w = std::sqrt(w2);
            lo = std::max(lo, -w);
            hi = std::min(hi, w);
        }
    }
    if (!(lo <= hi)) {
        first = 1;
        last = 0;
        return;
    }
    first = int64_t(std::ceil(d.X + lo - 0.5));
    last = int64_t(std::floor(d.X + hi - 0.5));
}

// How much of a pixel centred at dx, dy from the dot's centre the dot covers: half a pixel
// beyond the signed distance to its edge, which leaves two cells sharing an edge adding up
// to the whole pixel.
double PixelCoverage(const TRasterDot& d, double dx, double dy) {
    double inside = std::max(std::abs(d.Cos * dx + d.Sin * dy), std::abs(-d.Sin * dx + d.Cos * dy)) - d.Half;
    if (d.Radius >= 0) inside = std::max(inside, std::sqrt(dx * dx + dy * dy) - d.Radius);
    return std::clamp(0.5 - inside, 0.0, 1.0);
}

// Calls whole(y, x0, x1) for the runs of pixels the dot covers wholly and part(y, x, alpha 1..255)
// for those it covers in part, within rows [y0, y1) and columns [x0, x1).
template <class Whole, class Part>
void RasterDot(const TRasterDot& d, double yScale, int64_t y0, int64_t y1, int64_t x0, int64_t x1, Whole&& whole,
               Part&& part) {
    const int64_t top = std::max(d.Top, y0), bottom = std::min(d.Bottom, y1);
    for (int64_t y = top; y < bottom; ++y) {
        const double yc = (double(y) + 0.5) * yScale;
        int64_t outFirst, outLast, inFirst, inLast;
        RowSpan(d, yc, 0.5, outFirst, outLast);
        if (outFirst > outLast) continue;
        RowSpan(d, yc, -0.5, inFirst, inLast);
        outFirst = std::max(outFirst, x0);
        outLast = std::min(outLast, x1 - 1);
        if (inFirst > inLast) inFirst = outLast + 1, inLast = outLast;
        inFirst = std::max(inFirst, outFirst);
        inLast = std::min(inLast, outLast);
        const double dy = yc - d.Y;
        auto edge = [&](int64_t x) {
            const int alpha = int(std::lround(PixelCoverage(d, double(x) + 0.5 - d.X, dy) * 255));
            if (alpha > 0) part(y, x, alpha);
        };
        for (int64_t x = outFirst; x < std::min(inFirst, outLast + 1); ++x) edge(x);
        if (inFirst <= inLast) whole(y, inFirst, inLast + 1);
        for (int64_t x = std::max(inLast + 1, inFirst); x <= outLast; ++x) edge(x);
    }
}

// Rows painted at a time: the separations' coverage is kept for one band.
constexpr int64_t kBandRows = 64;

class TRasterTarget {
public:
    TRasterTarget(TDIB& image, const THalftoneTarget& t) : t_(t), bytes_(image.BitCount() / 8) {
        top_ = image.TopRow();
        step_ = image.RowStep();
    }
    int Bytes() const { return bytes_; }
    uint8_t* Pixel(int64_t x, int64_t y) const { return top_ + y * step_ + x * bytes_; }
    // Writes colour over the run (the pixels no other dot reaches).
    void Fill(int64_t y, int64_t x0, int64_t x1, uint32_t colour) const {
        uint8_t* p = Pixel(x0, y);
        if (bytes_ == 1) {
            std::memset(p, GreyOfColour(colour), size_t(x1 - x0));
            return;
        }
        const uint8_t b = BlueOf(colour), g = GreenOf(colour), r = RedOf(colour);
        if (b == g && g == r && bytes_ == 3) {
            std::memset(p, r, size_t(x1 - x0) * 3);
            return;
        }
        for (int64_t x = x0; x < x1; ++x, p += bytes_) p[0] = b, p[1] = g, p[2] = r;
    }
    // Takes alpha/255 of the way from what the pixel holds towards colour, as darkening: the
    // dots that share a pixel add their darkness.
    void Darken(int64_t x, int64_t y, int alpha, uint32_t colour) const {
        uint8_t* p = Pixel(x, y);
        auto sub = [alpha](uint8_t& v, uint8_t ink) {
            const int d = ((255 - ink) * alpha + 127) / 255;
            v = uint8_t(std::max(0, int(v) - d));
        };
        if (bytes_ == 1) {
            sub(p[0], GreyOfColour(colour));
            return;
        }
        sub(p[0], BlueOf(colour));
        sub(p[1], GreenOf(colour));
        sub(p[2], RedOf(colour));
    }
    void White() const {
        for (int64_t y = t_.Y0; y < t_.Y1; ++y) std::memset(Pixel(t_.X0, y), 0xFF, size_t((t_.X1 - t_.X0) * bytes_));
    }

private:
    THalftoneTarget t_;
    int bytes_;
    uint8_t* top_ = nullptr;
    int64_t step_ = 0;
};

std::vector<TRasterDot> RasterDotsOf(const THalftonePoster& poster, size_t screen, const THalftoneTarget& t,
                                     double yScale) {
    // The target's rectangle in poster millimetres, a pixel wider for the edges' shading.
    const double x0 = (double(t.X0) - 1 - t.OriginX) / t.PxPerMmX, x1 = (double(t.X1) + 1 - t.OriginX) / t.PxPerMmX;
    const double y0 = (double(t.Y0) - 1 - t.OriginY) / t.PxPerMmY, y1 = (double(t.Y1) + 1 - t.OriginY) / t.PxPerMmY;
    const std::vector<THalftoneDot> dots = poster.DotsIn(screen, x0, y0, x1, y1);
    const THalftoneScreen& sc = poster.Screens()[screen];
    const double a = ScreenRadians(sc.AngleDeg);
    const double pitch = poster.Settings().DotMm * t.PxPerMmX;
    const bool round = poster.Settings().Shape == THalftoneShape::Round;
    std::vector<TRasterDot> out;
    out.reserve(dots.size());
    for (const THalftoneDot& dot : dots) {
        TRasterDot r;
        r.X = t.OriginX + dot.X * t.PxPerMmX;
        r.Y = (t.OriginY + dot.Y * t.PxPerMmY) * yScale;
        r.Cos = std::cos(a);
        r.Sin = std::sin(a);
        r.Colour = dot.Colour;
        if (round) {
            r.Half = pitch / 2;
            const double radius = RoundDotRadius(dot.Coverage) * pitch;
            r.Radius = radius * radius >= 2 * r.Half * r.Half ? -1 : radius;  // a whole cell
        } else {
            r.Half = std::sqrt(dot.Coverage) * pitch / 2;
        }
        const double reach =
            (r.Radius >= 0 ? std::min(r.Radius, r.Half * std::sqrt(2.0)) : r.Half * std::sqrt(2.0)) + 1;
        r.Top = int64_t(std::floor((r.Y - reach) / yScale));
        r.Bottom = int64_t(std::ceil((r.Y + reach) / yScale)) + 1;
        out.push_back(r);
    }
    std::sort(out.begin(), out.end(), [](const TRasterDot& p, const TRasterDot& q) { return p.Top < q.Top; });
    return out;
}

}  // namespace

void RenderHalftone(const THalftonePoster& poster, TDIB& image, const THalftoneTarget& target,
                    const std::atomic<bool>* stop) {
    THalftoneTarget t = target;
    t.X0 = std::clamp<int64_t>(t.X0, 0, image.Width());
    t.X1 = std::clamp<int64_t>(t.X1, t.X0, image.Width());
    t.Y0 = std::clamp<int64_t>(t.Y0, 0, image.Height());
    t.Y1 = std::clamp<int64_t>(t.Y1, t.Y0, image.Height());
    if (t.X0 == t.X1 || t.Y0 == t.Y1) return;
    if (image.BitCount() != 8 && image.BitCount() != 24 && image.BitCount() != 32)
        throw EInvalidGraphicOperation("The halftone is drawn on 8, 24 or 32 bits");
    if (!(t.PxPerMmX > 0) || !(t.PxPerMmY > 0)) throw EInvalidOperation("The halftone's target has no resolution");
    const TRasterTarget out(image, t);
    out.White();
    // Nothing of the poster beyond its edges.
    t.X0 = std::max<int64_t>(t.X0, int64_t(std::ceil(t.OriginX - 1e-9)));
    t.Y0 = std::max<int64_t>(t.Y0, int64_t(std::ceil(t.OriginY - 1e-9)));
    t.X1 = std::min<int64_t>(t.X1, int64_t(std::floor(t.OriginX + poster.WidthMm() * t.PxPerMmX + 1e-9)));
    t.Y1 = std::min<int64_t>(t.Y1, int64_t(std::floor(t.OriginY + poster.HeightMm() * t.PxPerMmY + 1e-9)));
    if (t.X0 >= t.X1 || t.Y0 >= t.Y1) return;
    const double yScale = t.PxPerMmX / t.PxPerMmY;
    const bool separations = poster.Settings().Ink == THalftoneInk::Cmyk;
    std::vector<std::vector<TRasterDot>> screens;
    for (size_t s = 0; s < poster.Screens().size(); ++s) screens.push_back(RasterDotsOf(poster, s, t, yScale));
    std::vector<size_t> firsts(screens.size(), 0);
    const int64_t width = t.X1 - t.X0;
    // Each separation's darkness over a band; the band's pixels then take them all at once.
    std::vector<std::vector<uint8_t>> bands(separations ? screens.size() : 0,
                                            std::vector<uint8_t>(size_t(width * kBandRows)));
    // The light each ink takes away, per channel (blue, green, red; grey last), 0..255.
    std::vector<std::array<int, 4>> absorbs;
    for (const THalftoneScreen& sc : poster.Screens())
        absorbs.push_back(
            {255 - BlueOf(sc.Ink), 255 - GreenOf(sc.Ink), 255 - RedOf(sc.Ink), 255 - GreyOfColour(sc.Ink)});
    for (int64_t y0 = t.Y0; y0 < t.Y1; y0 += kBandRows) {
        if (stop && stop->load(std::memory_order_relaxed)) throw EAbort();
        const int64_t y1 = std::min(y0 + kBandRows, t.Y1);
        for (size_t s = 0; s < screens.size(); ++s) {
            const std::vector<TRasterDot>& dots = screens[s];
            size_t& first = firsts[s];
            while (first < dots.size() && dots[first].Bottom <= y0) ++first;
            if (!separations) {
                for (size_t i = first; i < dots.size() && dots[i].Top < y1; ++i) {
                    const uint32_t colour = dots[i].Colour;
                    RasterDot(
                        dots[i], yScale, y0, y1, t.X0, t.X1,
                        [&](int64_t y, int64_t a, int64_t b) { out.Fill(y, a, b, colour); },
                        [&](int64_t y, int64_t x, int alpha) { out.Darken(x, y, alpha, colour); });
                }
                continue;
            }
            std::vector<uint8_t>& band = bands[s];
            std::fill(band.begin(), band.begin() + (y1 - y0) * width, uint8_t(0));
            for (size_t i = first; i < dots.size() && dots[i].Top < y1; ++i)
                RasterDot(
                    dots[i], yScale, y0, y1, t.X0, t.X1,
                    [&](int64_t y, int64_t a, int64_t b) {
                        std::memset(band.data() + (y - y0) * width + (a - t.X0), 255, size_t(b - a));
                    },
                    [&](int64_t y, int64_t x, int alpha) {
                        uint8_t& v = band[size_t((y - y0) * width + (x - t.X0))];
                        v = uint8_t(std::min(255, v + alpha));
                    });
        }
        if (!separations) continue;
        // Process inks multiply: each takes away the light its colour absorbs.
        const int bytes = out.Bytes();
        for (int64_t y = y0; y < y1; ++y) {
            const int64_t offset = (y - y0) * width;
            uint8_t* p = out.Pixel(t.X0, y);
            for (int64_t x = 0; x < width; ++x, p += bytes) {
                std::array<int, 4> light = {255, 255, 255, 255};
                bool inked = false;
                for (size_t s = 0; s < bands.size(); ++s) {
                    const int alpha = bands[s][size_t(offset + x)];
                    if (alpha == 0) continue;
                    inked = true;
                    for (size_t k = 0; k < 4; ++k)
                        if (absorbs[s][k]) light[k] = light[k] * (65025 - absorbs[s][k] * alpha) / 65025;
                }
                if (!inked) continue;
                if (bytes == 1) {
                    p[0] = uint8_t(light[3]);
                    continue;
                }
                p[0] = uint8_t(light[0]), p[1] = uint8_t(light[1]), p[2] = uint8_t(light[2]);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Vector

namespace {

// The dot's outline, in poster millimetres.
void DotPath(cairo_t* cr, const THalftoneDot& d, double pitch, double angle, THalftoneShape shape) {
    const double c = std::cos(angle), s = std::sin(angle), h = pitch / 2;
    auto at = [&](double u, double v, bool move) {
        const double x = d.X + u * c - v * s, y = d.Y + u * s + v * c;
        if (move)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    };
    auto square = [&](double half) {
        at(-half, -half, true);
        at(half, -half, false);
        at(half, half, false);
        at(-half, half, false);
        cairo_close_path(cr);
    };
    if (shape == THalftoneShape::Square) {
        square(std::sqrt(d.Coverage) * h);
        return;
    }
    const double r = RoundDotRadius(d.Coverage) * pitch;
    if (r <= h) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, d.X, d.Y, r, 0, 2 * kPi);
        cairo_close_path(cr);
        return;
    }
    if (r * r >= 2 * h * h) {
        square(h);
        return;
    }
    // The disc clipped to the cell: along each edge a straight piece, at each corner an arc.
    const double phi = std::atan2(std::sqrt(r * r - h * h), h);
    cairo_new_sub_path(cr);
    for (int k = 0; k < 4; ++k) {
        const double base = angle + k * kPi / 2;
        cairo_arc(cr, d.X, d.Y, r, base + phi, base + kPi / 2 - phi);
    }
    cairo_close_path(cr);
}

void SetColour(cairo_t* cr, uint32_t rgb, bool grey) {
    if (grey) {
        const double g = GreyOfColour(rgb) / 255.0;
        cairo_set_source_rgb(cr, g, g, g);
        return;
    }
    cairo_set_source_rgb(cr, RedOf(rgb) / 255.0, GreenOf(rgb) / 255.0, BlueOf(rgb) / 255.0);
}

}  // namespace

void DrawHalftoneDots(cairo_t* cr, const THalftonePoster& poster, double x0, double y0, double x1, double y1,
                      bool grey) {
    const double pitch = poster.Settings().DotMm;
    const THalftoneShape shape = poster.Settings().Shape;
    const bool separations = poster.Settings().Ink == THalftoneInk::Cmyk;
    // A round dot within its cell is a pen's round end on a line of no length: a few bytes in
    // the file where an outline takes a dozen numbers. Dots of one colour and (to a
    // thousandth of the pitch) one size go in one stroke.
    const double sizeStep = pitch / 1000;
    cairo_save(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    if (separations) cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
    for (size_t s = 0; s < poster.Screens().size(); ++s) {
        const std::vector<THalftoneDot> dots = poster.DotsIn(s, x0, y0, x1, y1);
        const double angle = ScreenRadians(poster.Screens()[s].AngleDeg);
        std::map<std::pair<uint32_t, int64_t>, std::vector<size_t>> pens;
        // The rest by colour, one path each: dots that touch fill as one shape, without a seam.
        std::map<uint32_t, std::vector<size_t>> outlines;
        for (size_t i = 0; i < dots.size(); ++i) {
            const double r = RoundDotRadius(dots[i].Coverage) * pitch;
            if (shape == THalftoneShape::Round && r <= pitch / 2)
                pens[{dots[i].Colour, std::llround(2 * r / sizeStep)}].push_back(i);
            else
                outlines[dots[i].Colour].push_back(i);
        }
        for (const auto& [pen, members] : pens) {
            cairo_new_path(cr);
            for (size_t i : members) {
                cairo_move_to(cr, dots[i].X, dots[i].Y);
                cairo_line_to(cr, dots[i].X, dots[i].Y);
            }
            cairo_set_line_width(cr, double(pen.second) * sizeStep);
            SetColour(cr, pen.first, grey);
            cairo_stroke(cr);
        }
        for (const auto& [colour, members] : outlines) {
            cairo_new_path(cr);
            for (size_t i : members) DotPath(cr, dots[i], pitch, angle, shape);
            SetColour(cr, colour, grey);
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);
}

}  // namespace tilvorn
