// The halftone effect: the poster printed as screens of dots whose areas follow the picture's
// darkness, as a poster seen from across a room. The screens are laid over the whole poster,
// from its top-left corner, so the dots run on across the sheets' edges and overlaps; a dot's
// place, size and colour depend on the poster alone, never on the sheet, page or preview it is
// drawn on, so that every output shows the same dots.
//
// Tones are taken in linear light (the picture's pixels read as sRGB): a cell's tone is the
// mean light of the picture under it, and its dot covers the share of the cell that leaves
// that much light, so a grey reflecting half the light prints half covered and the poster's
// tone seen from afar is the picture's. A dot never leaves its cell: a round dot is a disc
// clipped to the cell's square, so that dots which would touch merge along the cell's edge
// and a black area is black without any dot printed over another.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/DIB.h"

typedef struct _cairo cairo_t;

namespace tilvorn {

enum class THalftoneShape { Round, Square };

/// What the dots print in: black; one colour of the user's (`Colour`); each dot in the colour
/// of the picture under it; or four process-colour separations (cyan, magenta, yellow, black).
enum class THalftoneInk { Black, Colour, Picture, Cmyk };

/// The effect's settings; a pitch of 0 is no effect (the sheets are the smooth or block ones).
struct THalftone {
    double DotMm = 0;  // the screen's pitch: the side of one dot's cell, in millimetres
    THalftoneShape Shape = THalftoneShape::Round;
    THalftoneInk Ink = THalftoneInk::Black;
    uint32_t Colour = 0;  // 0xRRGGBB, the ink of THalftoneInk::Colour
    bool On() const { return DotMm > 0; }
};

/// The pitches the effect takes, in millimetres.
inline constexpr double kLeastDotMm = 1, kMostDotMm = 500;

/// A square lattice of cells turned by AngleDeg about the poster's top-left corner, with the
/// ink its dots print in (0xRRGGBB; for THalftoneInk::Picture each dot has its own).
struct THalftoneScreen {
    double AngleDeg = 0;
    uint32_t Ink = 0;
    int Separation = -1;  // 0 cyan, 1 magenta, 2 yellow, 3 black; -1 for the single screens
};

/// The screens of the settings: one at 0°, or for CMYK cyan at 15°, magenta at 75°, yellow
/// at 0° and black at 45°, the angles that keep the four screens' moiré finest.
std::vector<THalftoneScreen> HalftoneScreens(const THalftone& settings);

/// One dot: its cell in the screen's lattice and what it prints.
struct THalftoneDot {
    int64_t Column = 0, Row = 0;
    double X = 0, Y = 0;  // the cell's centre in poster millimetres
    double Coverage = 0;  // the share of the cell the dot covers, 0..1
    uint32_t Colour = 0;  // 0xRRGGBB
};

/// The centre of cell (column, row) of a screen of pitch dotMm at angleDeg, in poster mm.
void HalftoneCellCentre(double dotMm, double angleDeg, int64_t column, int64_t row, double& x, double& y);

/// The radius, in cell pitches, of the round dot covering coverage of its cell: the disc
/// clipped to the cell has that area (beyond π/4 the disc reaches past the cell's edges).
double RoundDotRadius(double coverage);

/// Linear light of an sRGB byte, 0..1.
double LinearOfSrgb(uint8_t value);

/// The picture as the effect sees it: a poster of widthMm × heightMm millimetres that the
/// picture fills, and the dots of each screen. The picture is only read, so several sheets
/// may be drawn from one poster at once.
class THalftonePoster {
public:
    THalftonePoster(const THalftone& settings, const TDIB& picture, double widthMm, double heightMm);

    const THalftone& Settings() const { return settings_; }
    const std::vector<THalftoneScreen>& Screens() const { return screens_; }
    double WidthMm() const { return widthMm_; }
    double HeightMm() const { return heightMm_; }

    /// The dots of a screen whose cells meet [x0, x1) × [y0, y1) of the poster (mm), row by
    /// row; cells whose dot has no area are left out.
    std::vector<THalftoneDot> DotsIn(size_t screen, double x0, double y0, double x1, double y1) const;

    /// The mean linear light (red, green, blue) of the picture under the cell, the picture's
    /// edge pixels going on beyond the poster's edges; nothing without a picture.
    struct TLight {
        double Red = 1, Green = 1, Blue = 1;
    };
    std::optional<TLight> CellLight(double angleDeg, int64_t column, int64_t row) const;

private:
    THalftone settings_;
    std::vector<THalftoneScreen> screens_;
    const TDIBStore* picture_ = nullptr;
    double widthMm_ = 0, heightMm_ = 0;
    double pictureXPerMm_ = 0, pictureYPerMm_ = 0;
    int samples_ = 2;  // per axis of a cell
};

/// Where the poster lies on an image: poster millimetre (u, v) is at image pixel
/// (OriginX + u · PxPerMmX, OriginY + v · PxPerMmY), where pixel (x, y) is the square from
/// (x, y) to (x + 1, y + 1). Only the pixels of [X0, X1) × [Y0, Y1) are painted.
struct THalftoneTarget {
    double OriginX = 0, OriginY = 0;
    double PxPerMmX = 1, PxPerMmY = 1;
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};

/// Paints the target's rectangle of image (8 grey, 24 or 32 bits): white paper, and on it the
/// dots, antialiased, those of the poster clipped to its edges. Works a band of rows at a
/// time, whatever the dot size. A set stop ends the work between bands with EAbort.
void RenderHalftone(const THalftonePoster& poster, TDIB& image, const THalftoneTarget& target,
                    const std::atomic<bool>* stop = nullptr);

/// Adds the dots whose cells meet [x0, x1) × [y0, y1) of the poster to cr, whose user space
/// is in poster millimetres, as filled paths: one path per ink (per colour for the picture's
/// own colours) so that touching dots fill as one shape, the separations multiplied over each
/// other. The caller clips to the poster. grey: the inks as greys.
void DrawHalftoneDots(cairo_t* cr, const THalftonePoster& poster, double x0, double y0, double x1, double y1,
                      bool grey);

/// A length as the user types it: a decimal number and a unit, mm, cm, in or pt (none:
/// millimetres), e.g. "8mm", "0.3in", "1.5 cm"; nothing for any other text. In millimetres.
std::optional<double> ParseLengthMm(const std::string& text);

/// The dots' ink as the user names it: "black", "picture", "cmyk" or a colour "#RRGGBB" (any
/// case); false, leaving settings as they are, for any other text.
bool ParseHalftoneInk(const std::string& text, THalftone& settings);
/// "round" or "square"; false for any other text.
bool ParseHalftoneShape(const std::string& text, THalftone& settings);

/// The grey of a colour, as the sheets make it (0..255).
uint8_t GreyOfColour(uint32_t rgb);

}  // namespace tilvorn
