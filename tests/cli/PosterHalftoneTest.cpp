// tilvorn-cli poster --halftone: the dots on JPEG sheets and on PDF pages, read back with
// Poppler's tools and libjpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "cli/CliRun.h"
#include "image/DIB.h"
#include "readers/JpegFile.h"
#include "support/TestSupport.h"

using namespace tilvorn;
using namespace tilvorn::test;

namespace {

using cli::Result;
using cli::Slurp;

Result Cli(const std::string& arguments) { return cli::Run(arguments, "poster-halftone-run"); }

// Both stdout and stderr go to tool.txt, which is overwritten on each call. A failing exit status
// is reported but does not stop the test, and whatever was written is still returned.
std::string Tool(const std::string& command, const std::string& dir) {
    EXPECT_EQ(test::Run(command + " > '" + dir + "/tool.txt' 2>&1"), 0) << command;
    return Slurp(dir + "/tool.txt");
}

// The image rows of pdfimages -list (after its two header lines).
int ListedImages(const std::string& listing) {
    std::istringstream in(listing);
    std::string line;
    // Starts at -2 to discount the two header lines. A listing with no images therefore gives 0.
    int rows = -2;
    while (std::getline(in, line))
        if (!line.empty()) ++rows;
    return rows;
}

struct Ppm {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // k is 0, 1 or 2 for red, green or blue. For example, with width 100, At(2, 1, 1) reads rgb[(1
    // × 100 + 2) × 3 + 1] = rgb[307].
    int At(int x, int y, int k) const { return rgb[(size_t(y) * width + x) * 3 + k]; }
};
Ppm ReadPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Ppm p;
    std::string magic;
    int maximum = 0;
    in >> magic >> p.width >> p.height >> maximum;
    // Consumes the single whitespace byte between the header and the samples. Reading one byte per
    // sample holds only for a maximum of 255 or less.
    in.get();
    p.rgb.resize(size_t(p.width) * p.height * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
    // The magic is checked only after reading, and a mismatch does not stop the caller.
    EXPECT_EQ(magic, "P6");
    return p;
}

class PosterHalftone : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp skips the test body as well.
        if (!HaveTool("/usr/bin/pdfimages") || !HaveTool("/usr/bin/pdftoppm") || !HaveTool("/usr/bin/convert"))
            GTEST_SKIP() << "Poppler's tools or ImageMagick missing";
        dir = TempDir("poster-halftone");
        picture = dir + "/pic.png";
        // A small colour photo stand-in: ImageMagick's plasma, 160 × 120.
        ASSERT_EQ(test::Run("/usr/bin/convert -seed 3 -size 160x120 plasma:fractal '" + picture + "'"), 0);
    }
    std::string dir, picture;
    // 100 × 80 mm sheets at 100 DPI, the poster 300 mm wide, 6 mm dots.
    const std::string layout = " --sheet 100x80 --dpi 100 --width 300 --overlaps 8,8 --margins 5,5 --halftone 6mm";
};

// The page drawn by Poppler at the sheet's resolution is the JPEG sheet, dot for dot.
TEST_F(PosterHalftone, ThePdfHoldsNoPictureAndPopplerDrawsTheJpegSheet) {
    struct Case {
        const char* colour;
        int channel;  // the channel compared
    };
    // "cmyk" is checked twice, on red and on blue, because its dots differ by channel.
    for (const Case c :
         {Case{"black", 0}, Case{"'#c02040'", 1}, Case{"picture", 0}, Case{"cmyk", 0}, Case{"cmyk", 2}}) {
        const std::string pdf = dir + "/wall.pdf";
        // Pages 2 and 5 make a two-page PDF, and the second page is sheet 5.
        Result r = Cli("poster '" + picture + "' --pdf '" + pdf + "' --out '" + dir + "/wall' --pages 2,5" + layout +
                       " --halftone-colour " + c.colour);
        ASSERT_EQ(r.status, 0) << r.err;
        // The PDF may list no image at all, so the dots must be drawn without one.
        EXPECT_EQ(ListedImages(Tool("/usr/bin/pdfimages -list '" + pdf + "'", dir)), 0) << c.colour;
        // -r 100 matches --dpi 100, so one rendered pixel is one sheet pixel. -singlefile names
        // the output page.ppm with no page number.
        ASSERT_EQ(test::Run("/usr/bin/pdftoppm -r 100 -f 2 -l 2 -singlefile '" + pdf + "' '" + dir + "/page'"), 0);
        const Ppm page = ReadPpm(dir + "/page.ppm");
        // The PDF's second page is page 5, the first sheet of the second row when the poster has 4 columns.
        std::smatch columns;
        ASSERT_TRUE(std::regex_search(r.out, columns, std::regex("columns=(\\d+)")));
        // Sheets are named by (column;row). With n = 4, page 5 gives (5-1)%4+1 = 1 and (5-1)/4+1 =
        // 2, so the file is wall(1;2).JPG.
        const int n = std::stoi(columns[1].str());
        auto sheet = ReadJpegFile(dir + "/wall(" + std::to_string((5 - 1) % n + 1) + ";" +
                                  std::to_string((5 - 1) / n + 1) + ").JPG");
        // One pixel of slack allows for rounding the page size to points.
        ASSERT_NEAR(page.width, sheet->Width(), 1);
        ASSERT_NEAR(page.height, sheet->Height(), 1);
        const int w = std::min(page.width, sheet->Width()), h = std::min(page.height, sheet->Height());
        double sum = 0, inkPage = 0, inkSheet = 0;
        int far = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TColor s = GetStorePixel(*sheet->Image(), x, y);
                const int a = page.At(x, y, c.channel);
                const int b = c.channel == 0 ? ColorRed(s) : c.channel == 1 ? ColorGreen(s) : ColorBlue(s);
                sum += std::abs(a - b);
                far += std::abs(a - b) > 128;
                inkPage += 255 - a;
                inkSheet += 255 - b;
            }
        // The mean difference must stay under 6 levels, and fewer than 1 pixel in 500 may differ
        // by more than 128. Ink, summed as 255 minus each value, must agree within 3%.
        EXPECT_LT(sum / (double(w) * h), 6.0) << c.colour;
        EXPECT_LT(far, w * h / 500) << c.colour;
        // Makes sure the ratio below does not divide by zero.
        ASSERT_GT(inkSheet, 0) << c.colour;
        EXPECT_NEAR(inkPage / inkSheet, 1.0, 0.03) << c.colour;
    }
}

TEST_F(PosterHalftone, LengthsTakeTheirUnitsAndWrongOnesAreRefused) {
    struct Case {
        std::string arguments;
        bool ok;
        std::string says;
    };
    // A dot size is accepted in inches, in centimetres or as a bare number. An unknown unit, a dot
    // of 0.2 mm, a colour given without a dot size, a five-digit hex colour and an unknown shape
    // are all refused.
    const Case cases[] = {
        {" --halftone 0.3in", true, ""},
        {" --halftone 1.5cm --halftone-shape square", true, ""},
        {" --halftone 8", true, ""},
        {" --halftone 8furlong", false, "--halftone: expects a length"},
        {" --halftone 0.2mm", false, "out of range"},
        {" --halftone-colour cmyk", false, "need --halftone DOT"},
        {" --halftone 8mm --halftone-colour '#12345'", false, "--halftone-colour: expects"},
        {" --halftone 8mm --halftone-shape star", false, "--halftone-shape: expects"},
    };
    for (const Case& c : cases) {
        Result r = Cli("poster '" + picture + "' --out '" + dir + "/x' --dry-run" + c.arguments);
        // Any non-zero status counts as a refusal. For refusals only, the message must also hold
        // the expected fragment.
        EXPECT_EQ(r.status == 0, c.ok) << c.arguments << ": " << r.err;
        if (!c.ok) {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << ": " << r.err;
        }
    }
}

}  // namespace
