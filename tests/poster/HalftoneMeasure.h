// Measuring halftone dots on a drawn image: ink coverage, the dots' centres, and the lattice
// they stand on. Used by the tests of the effect and of the sheets that show it.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "image/DIB.h"

namespace tilvorn::test {

/// The share of [x0, x1) × [y0, y1) covered by ink of colour rgb (0xRRGGBB) on white, read in
/// the channel where the ink differs most from white (8-, 24- or 32-bit images).
inline double InkCoverage(TDIB& image, int x0, int y0, int x1, int y1, uint32_t rgb) {
    const int bytes = image.BitCount() / 8;
    const int inkOf[3] = {int(rgb & 0xFF), int(rgb >> 8 & 0xFF), int(rgb >> 16 & 0xFF)};  // b, g, r
    int channel = 0;
    if (bytes > 1)
        for (int k = 1; k < 3; ++k)
            if (inkOf[k] < inkOf[channel]) channel = k;
    const double range = 255.0 - (bytes == 1 ? (inkOf[2] * 77 + inkOf[1] * 150 + inkOf[0] * 29) >> 8 : inkOf[channel]);
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = image.ScanLine(y);
        for (int x = x0; x < x1; ++x) sum += (255 - row[x * bytes + (bytes == 1 ? 0 : channel)]) / range;
    }
    return sum / (double(x1 - x0) * double(y1 - y0));
}

struct TCentre {
    double X = 0, Y = 0;
};

/// The centres (weighted by darkness) of the dots: groups of touching pixels whose byte
/// channel is below threshold, leaving out those that touch the image's border and those of
/// fewer than fewest pixels.
inline std::vector<TCentre> DotCentres(TDIB& image, int channel, int threshold, int fewest = 1) {
    const int w = image.Width(), h = image.Height(), bytes = image.BitCount() / 8;
    std::vector<uint8_t> dark(size_t(w) * size_t(h));
    std::vector<uint8_t> weight(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = image.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const uint8_t v = row[x * bytes + (bytes == 1 ? 0 : channel)];
            dark[size_t(y) * w + x] = v < threshold;
            weight[size_t(y) * w + x] = uint8_t(255 - v);
        }
    }
    std::vector<TCentre> centres;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (!dark[size_t(start)]) continue;
        double sx = 0, sy = 0, sw = 0;
        bool border = false;
        int pixels = 0;
        stack.assign(1, start);
        dark[size_t(start)] = 0;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int x = at % w, y = at / w;
            border |= x == 0 || y == 0 || x == w - 1 || y == h - 1;
            ++pixels;
            const double m = weight[size_t(at)];
            sx += (x + 0.5) * m, sy += (y + 0.5) * m, sw += m;
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next)
                if (n[0] >= 0 && n[1] >= 0 && n[0] < w && n[1] < h && dark[size_t(n[1]) * w + n[0]]) {
                    dark[size_t(n[1]) * w + n[0]] = 0;
                    stack.push_back(n[1] * w + n[0]);
                }
        }
        if (!border && sw > 0 && pixels >= fewest) centres.push_back({sx / sw, sy / sw});
    }
    return centres;
}

/// The lattice the centres stand on: the median distance between nearest neighbours and the
/// direction of the lattice's rows, 0..90°, from the neighbours about a pitch apart.
struct TLattice {
    double Pitch = 0, AngleDeg = 0;
};

inline TLattice MeasureLattice(const std::vector<TCentre>& centres, double roughPitch) {
    std::vector<double> lengths;
    double c4 = 0, s4 = 0;
    // A thousand dots tell the lattice well enough.
    for (size_t i = 0; i < std::min<size_t>(centres.size(), 1000); ++i)
        for (size_t j = 0; j < centres.size(); ++j) {
            if (i == j) continue;
            const double dx = centres[j].X - centres[i].X, dy = centres[j].Y - centres[i].Y;
            const double d = std::hypot(dx, dy);
            if (d < 0.8 * roughPitch || d > 1.2 * roughPitch) continue;
            lengths.push_back(d);
            const double a = std::atan2(-dy, dx);  // counter-clockwise, y running down
            c4 += std::cos(4 * a);
            s4 += std::sin(4 * a);
        }
    TLattice l;
    if (lengths.empty()) return l;
    std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
    l.Pitch = lengths[lengths.size() / 2];
    double angle = std::atan2(s4, c4) / 4 * 180 / 3.14159265358979323846;
    if (angle < 0) angle += 90;
    l.AngleDeg = angle;
    return l;
}

}  // namespace tilvorn::test
