/*
 * Checks the reader of portable maps, both the P1 to P6 kinds and the P7 arbitrary map, against
 * reference pictures and against short texts written by hand. Fixture files are compared with
 * Pillow's decoding of a reference file, Netpbm-made P7 files with ImageMagick's reading of them,
 * and in-memory texts probe header parsing, sample scaling, bit packing and the exact wording of
 * each error. Tests needing Pillow, the picture corpus, Netpbm or ImageMagick skip when these are
 * absent.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/Exceptions.h"
#include "formats/AllFormats.h"
#include "formats/PPMImage.h"
#include "formats/ReferencePixels.h"
#include "support/TestSupport.h"

namespace tilvorn {
namespace {

using test::CorpusPath;
using test::DataPath;
using test::LoadWithPillow;
using test::PictureOf;
using test::SamePixels;

/// Reads a portable map held in a text.
void ReadText(TPPMGraphic& reader, const std::string& text) {
    // The stream covers text.size() bytes, so embedded zero bytes, as in the 17- and 69-byte
    // texts, are part of the raster.
    TCustomMemoryStream stream(text.data(), int64_t(text.size()));
    reader.ReadImage(stream);
}

// Gives the exception's text, or "no error" when the text reads, so a case that should fail shows
// up as a mismatched string.
std::string ReadError(const std::string& text) {
    TPPMGraphic reader;
    try {
        ReadText(reader, text);
    } catch (const Exception& e) {
        return e.what();
    }
    return "no error";
}

// File is read by the reader; Reference, decoded by Pillow, is the picture it must equal.
struct TPpmCase {
    const char* File;
    const char* Reference;  // under tests/data/formats
    int BitCount;
};

class PPMFixtures : public ::testing::TestWithParam<TPpmCase> {};

// Tolerance 0: every pixel must equal Pillow's.
TEST_P(PPMFixtures, DecodeToTheirReferencePicture) {
    TILVORN_REQUIRE_PILLOW();
    const TPpmCase& c = GetParam();
    RegisterStandardFormats();
    const std::string path = DataPath(std::string("formats/") + c.File);
    ASSERT_EQ(GlobalFormatRegistry().ClassForFile(path), &TPPMGraphic::Class());
    TPPMGraphic reader;
    reader.ReadImageFile(path);
    EXPECT_EQ(reader.BitCount(), c.BitCount);
    EXPECT_TRUE(SamePixels(LoadWithPillow(DataPath(std::string("formats/") + c.Reference)), PictureOf(reader), 0));
}

// Each plain-text file is checked against its binary twin, so plain and binary forms of one
// picture must decode alike.
INSTANTIATE_TEST_SUITE_P(Files, PPMFixtures,
                         ::testing::Values(TPpmCase{"ppm/source-colours.ppm", "ppm/source-colours.ppm", 24},
                                           TPpmCase{"ppm/ppm-plain.ppm", "ppm/source-colours.ppm", 24},
                                           TPpmCase{"ppm/source-grey.pgm", "ppm/source-grey.pgm", 8},
                                           TPpmCase{"ppm/pgm-plain.pgm", "ppm/source-grey.pgm", 8},
                                           TPpmCase{"ppm/source-mono.pbm", "ppm/source-mono.pbm", 1},
                                           TPpmCase{"ppm/pbm-plain.pbm", "ppm/source-mono.pbm", 1},
                                           TPpmCase{"ppm/pbm-text.pbm", "ppm/pbm-text.pbm", 1}));

// Tolerance 1 allows a rounding step when 16-bit samples are brought to 8 bits.
TEST(PPMCorpus, PillowFilesMatchPillow) {
    TILVORN_REQUIRE_PILLOW();
    for (const char* name : {"hopper.ppm", "hopper.pnm", "hopper_8bit.ppm", "hopper_8bit_plain.ppm", "hopper_8bit.pgm",
                             "hopper_8bit_plain.pgm", "hopper_1bit.pbm", "hopper_1bit_plain.pbm", "hopper_16bit.pgm",
                             "hopper_16bit_plain.pgm", "16_bit_binary.pgm"}) {
        const std::string path = CorpusPath(std::string("pillow/Tests/images/") + name);
        // An empty path means the corpus is missing; the skip ends the whole test at the first
        // such name.
        if (path.empty()) GTEST_SKIP() << "the picture corpus is not there";
        SCOPED_TRACE(name);
        TPPMGraphic reader;
        reader.ReadImageFile(path);
        EXPECT_TRUE(SamePixels(LoadWithPillow(path), PictureOf(reader), 1));
    }
}

TEST(PPMReader, CommentsMayStandBetweenTheHeaderNumbers) {
    TPPMGraphic reader;
    // A comment may follow a number on its line, and several comment lines may stand in a row
    // between numbers.
    ReadText(reader, "P3\n# made by hand\n2 # width\n# two comment lines\n# in a row\n1\n255\n10 20 30  40 50 60\n");
    ASSERT_EQ(reader.BitCount(), 24);
    EXPECT_EQ(GetStorePixel(*reader.Image(), 0, 0), RGBColor(10, 20, 30));
    EXPECT_EQ(GetStorePixel(*reader.Image(), 1, 0), RGBColor(40, 50, 60));
}

TEST(PPMReader, BinaryRasterStartsRightAfterTheLastHeaderLine) {
    // The first pixel's bytes look like white space and digits; none may be skipped.
    const std::string text = std::string("P6\n2 1\n255\n") + "\n5 " + "\t7\r";
    TPPMGraphic reader;
    ReadText(reader, text);
    // Each colour is built from the raw byte values, so any skipped byte would shift every
    // channel.
    EXPECT_EQ(GetStorePixel(*reader.Image(), 0, 0), RGBColor('\n', '5', ' '));
    EXPECT_EQ(GetStorePixel(*reader.Image(), 1, 0), RGBColor('\t', '7', '\r'));
}

TEST(PPMReader, HeaderNumbersOnTheMagicLineAreRead) {
    TPPMGraphic reader;
    // The magic and all three numbers share one line, separated by spaces.
    ReadText(reader, "P2 3 1 255\n0 128 255\n");
    ASSERT_EQ(reader.Width(), 3);
    // An 8-bit grey map keeps its value as it stands: 128 stays 128.
    EXPECT_EQ(reader.ScanLine(0)[1], 128);
}

TEST(PPMReader, SmallMaximumIsScaledToTheFullRange) {
    TPPMGraphic reader;
    reader.ReadImageFile(DataPath("formats/ppm/pgm-max15.pgm"));
    const std::vector<uint8_t> bytes = test::ReadFileBytes(DataPath("formats/ppm/pgm-max15.pgm"));
    // With one byte a pixel, the raster is the file's last width × height bytes; row 1 starts a
    // width further on.
    const size_t raster = bytes.size() - size_t(reader.Width()) * reader.Height();
    // A 4-bit grey map stored with maximum 15: each value v shows as v × 255 / 15 (rounded).
    for (int x = 0; x < reader.Width(); ++x)
        EXPECT_EQ(reader.ScanLine(1)[x], (bytes[raster + reader.Width() + x] * 255 + 7) / 15) << x;
    // Confirms the samples lie in 0 to 15, so the scaling check meets real values; since 255 is 15
    // × 17, a stored 9 shows as 153.
    EXPECT_LE(*std::max_element(bytes.begin() + long(raster), bytes.end()), 15);
}

TEST(PPMReader, BitmapsPackEightPixelsAByteAndSetBitsAreBlack) {
    TPPMGraphic binary, plain;
    // Each P4 row of 10 pixels takes 2 bytes, the last six bits padding; 0xA5 is 10100101, the
    // plain file's first eight digits, and its "1 1" becomes 0xC0.
    ReadText(binary, std::string("P4\n10 2\n") + "\xA5\xC0\x01\x40");
    ReadText(plain, "P1\n10 2\n1 0 1 0 0 1 0 1 1 1\n0 0 0 0 0 0 0 1\n0 1\n");
    for (TPPMGraphic* reader : {&binary, &plain}) {
        ASSERT_EQ(reader->BitCount(), 1);
        EXPECT_EQ(reader->ScanLine(0)[0], 0xA5);
        // Only the top two bits hold pixels; the padding bits below are not checked.
        EXPECT_EQ(reader->ScanLine(0)[1] & 0xC0, 0xC0);
        EXPECT_EQ(reader->ScanLine(1)[0], 0x01);
        EXPECT_EQ(reader->ScanLine(1)[1] & 0xC0, 0x40);
        // Pixel 0 has its bit set (0xA5 starts with 1) and is black; pixel 1's bit is clear and is
        // white.
        EXPECT_EQ(GetStorePixel(*reader->Image(), 0, 0), RGBColor(0, 0, 0));
        EXPECT_EQ(GetStorePixel(*reader->Image(), 1, 0), RGBColor(255, 255, 255));
    }
}

TEST(PPMReader, PlainBitmapDigitsNeedNoSeparators) {
    TPPMGraphic reader;
    // The digits 10110 fill the top five bits, 10110000 or 0xB0; the three bits after are masked
    // off.
    ReadText(reader, "P1\n5 1\n10110\n");
    EXPECT_EQ(reader.ScanLine(0)[0] & 0xF8, 0xB0);
}

TEST(PPMReader, WideSamplesAreScaledToEightBits) {
    TPPMGraphic binary, plain;
    // Length 17 keeps the raster's zero byte; samples are two bytes, most significant first, so 80
    // 00 is 32768.
    ReadText(binary, std::string("P5\n2 1\n65535\n\xFF\xFF\x80\x00", 17));
    ReadText(plain, "P2\n2 1\n1023\n1023 512\n");
    EXPECT_EQ(binary.ScanLine(0)[0], 255);
    // The expected values use truncating division: 32768 × 255 / 65535 is 127, as is 512 × 255 /
    // 1023.
    EXPECT_EQ(binary.ScanLine(0)[1], 0x8000 * 255 / 65535);
    EXPECT_EQ(plain.ScanLine(0)[0], 255);
    EXPECT_EQ(plain.ScanLine(0)[1], 512 * 255 / 1023);
}

// A wrong magic gives the format refusal, a raster shorter than the header asks gives the read
// error, and a bad width, height or maximum gives a message quoting the header's own text.
TEST(PPMReader, ErrorsNameTheFormat) {
    struct TCase {
        const char* Text;
        const char* Error;
    };
    for (const TCase& c :
         {TCase{"Q6\n1 1\n255\nabc", "Cannot load image. Invalid or unexpected PBM, PGM or PPM image format."},
          TCase{"P6\n2 2\n255\nabcdefghi", "Stream read error in PPM file."},
          TCase{"P3\n2 1\n255\n1 2 3 4 5", "Stream read error in PPM file."},
          TCase{"P4\n9 3\n\x01\x02", "Stream read error in PPM file."},
          TCase{"P5\n60000 60000\n255\n", "Stream read error in PPM file."},
          // The header's rules: sizes are whole numbers (no sign), the largest sample 1 to 65535.
          TCase{"P6\n-5 -5\n255\nabc",
                "Cannot load image. The PBM, PGM or PPM header gives the width as \"-5\", "
                "which is not a whole number from 0 up."},
          TCase{"P2\n3 x1\n255\n1 2 3",
                "Cannot load image. The PBM, PGM or PPM header gives the height as \"x1\", "
                "which is not a whole number from 0 up."},
          TCase{"P6\n5 5\n0\nabc",
                "Cannot load image. The PBM, PGM or PPM header gives the largest sample value "
                "as 0; it must be 1 to 65535."},
          TCase{"P5\n5 5\n99999999\nabc",
                "Cannot load image. The PBM, PGM or PPM header gives the largest sample "
                "value as 99999999; it must be 1 to 65535."},
          TCase{"P5\n1 1\n65536\nab",
                "Cannot load image. The PBM, PGM or PPM header gives the largest sample "
                "value as 65536; it must be 1 to 65535."}}) {
        // The case's text is printed on a mismatch, to show which input failed.
        EXPECT_EQ(ReadError(c.Text), c.Error) << c.Text;
    }
}

TEST(PPMReader, UnknownTypeDigitLoadsNothing) {
    TPPMGraphic reader;
    // An unknown type digit loads nothing without raising an error.
    ReadText(reader, "P8\nWIDTH 2\nHEIGHT 2\n");
    EXPECT_TRUE(reader.Empty());
    // 11 is the length of "P8 whatever".
    TCustomMemoryStream stream("P8 whatever", 11);
    EXPECT_FALSE(TPPMGraphic::ProbeStream(stream));
    // "P7 332" starts an XV thumbnail, not an arbitrary map, whose magic ends its line.
    TCustomMemoryStream thumbnail("P7 332\n#XVVERSION", 18);
    EXPECT_FALSE(TPPMGraphic::ProbeStream(thumbnail));
    TCustomMemoryStream p6("P6 whatever", 11);
    // P6 is accepted on its magic alone, and the probe must leave the position at 0.
    EXPECT_TRUE(TPPMGraphic::ProbeStream(p6));
    EXPECT_EQ(p6.Position(), 0);
}

// Arbitrary maps written by Netpbm, each against ImageMagick's reading of the same file.
struct TPamCase {
    // Name doubles as the test name and the temporary folder's suffix.
    const char* Name;
    // Every {out} is replaced with the path of out.pam before the shell runs the command.
    const char* Command;  // writes {out} in a folder holding rgb.ppm, grey.pgm and alpha.pgm
    // The bit count the reader must give: 24 for colour, 8 for grey, 32 with alpha.
    int BitCount;
    // Whether the reader must report alpha, and whether SamePixels compares it.
    bool Alpha;
};

class PAMFromNetpbm : public ::testing::TestWithParam<TPamCase> {};

TEST_P(PAMFromNetpbm, MatchImageMagick) {
    const TPamCase& c = GetParam();
    if (!test::HaveTool("pamstack") || !test::HaveTool("pamtopam") || !test::HaveTool("/usr/bin/convert"))
        GTEST_SKIP() << "Netpbm or ImageMagick is missing";
    const std::string dir = test::TempDir(std::string("pam-") + c.Name);
    // Makes 37x23 colour and grey ramps and an alpha ramp from a 23x37 gradient turned a quarter,
    // so it runs across the picture, then runs the case's command.
    std::string command = std::string("cd ") + dir +
        " && /usr/bin/convert -size 37x23 gradient:red-blue -depth 8 rgb.ppm"
        " && /usr/bin/convert -size 37x23 gradient:white-black -depth 8 grey.pgm"
        " && /usr/bin/convert -size 23x37 gradient:black-white -rotate 90 -depth 8 alpha.pgm && " +
        c.Command;
    const std::string out = dir + "/out.pam";
    // Each pass searches from the start; the loop ends because the inserted path holds no "{out}".
    for (size_t at; (at = command.find("{out}")) != std::string::npos;) command.replace(at, 5, out);
    ASSERT_EQ(test::Run("(" + command + ") >/dev/null 2>&1"), 0) << command;

    RegisterStandardFormats();
    ASSERT_EQ(GlobalFormatRegistry().ClassForFile(out), &TPPMGraphic::Class());
    TPPMGraphic reader;
    reader.ReadImageFile(out);
    EXPECT_EQ(reader.BitCount(), c.BitCount);
    EXPECT_EQ(reader.Properties.HasAlphaChannel, c.Alpha);
    // ImageMagick shows the alpha of maxima other than 255 and 65535 inverted: there Netpbm
    // itself brings the file to 8 bits first ({out}.ref.pam).
    const std::string referenceFile = std::filesystem::exists(out + ".ref.pam") ? out + ".ref.pam" : out;
    const test::TRgbaPicture reference = test::LoadWithImageMagick(referenceFile);
    ASSERT_FALSE(reference.Empty());
    EXPECT_TRUE(SamePixels(reference, PictureOf(reader), 1, c.Alpha));
}

// The 16-bit cases must still give 8 bits a sample; the maximum-1000 case also writes an 8-bit
// reference with pamdepth.
INSTANTIATE_TEST_SUITE_P(
    Tuples, PAMFromNetpbm,
    ::testing::Values(
        TPamCase{"rgb", "pamtopam < rgb.ppm > {out}", 24, false},
        TPamCase{"grey", "pamtopam < grey.pgm > {out}", 8, false},
        TPamCase{"grey_alpha", "pamstack -tupletype=GRAYSCALE_ALPHA grey.pgm alpha.pgm > {out}", 32, true},
        TPamCase{"rgb_alpha", "pamstack -tupletype=RGB_ALPHA rgb.ppm alpha.pgm > {out}", 32, true},
        TPamCase{"rgb16", "pamdepth 65535 rgb.ppm | pamtopam > {out}", 24, false},
        TPamCase{"grey16", "pamdepth 65535 grey.pgm | pamtopam > {out}", 8, false},
        TPamCase{"rgb_alpha16", "pamstack -tupletype=RGB_ALPHA rgb.ppm alpha.pgm | pamdepth 65535 > {out}", 32, true},
        TPamCase{"grey_alpha_max1000",
                 "pamstack -tupletype=GRAYSCALE_ALPHA grey.pgm alpha.pgm | pamdepth 1000 > {out}"
                 " && pamdepth 255 {out} > {out}.ref.pam",
                 32, true}),
    [](const ::testing::TestParamInfo<TPamCase>& info) { return std::string(info.param.Name); });

TEST(PAMReader, HeaderLinesMayCarryCommentsAndComeInAnyOrder) {
    TPPMGraphic reader;
    ReadText(reader,
             std::string("P7\n# made by hand\nTUPLTYPE RGB_ALPHA\nMAXVAL 255\nDEPTH 4\n\nHEIGHT 1\nWIDTH 2\nENDHDR\n") +
                 "\x0A\x14\x1E\x80" + "\x28\x32\x3C\xFF");
    ASSERT_EQ(reader.BitCount(), 32);
    const uint8_t* row = reader.ScanLine(0);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 8), (std::vector<uint8_t>{30, 20, 10, 128, 60, 50, 40, 255}));
}

TEST(PAMReader, BlackAndWhiteTuplesAreZeroForBlack) {
    TPPMGraphic reader;
    // Length 69 keeps the raster's zero byte, the last two of the 69.
    ReadText(reader,
             std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x00\x01", 69));
    // Black and white becomes 8-bit grey, with 0 black and 1 scaled to 255 white.
    ASSERT_EQ(reader.BitCount(), 8);
    EXPECT_EQ(GetStorePixel(*reader.Image(), 0, 0), RGBColor(0, 0, 0));
    EXPECT_EQ(GetStorePixel(*reader.Image(), 1, 0), RGBColor(255, 255, 255));
}

TEST(PAMReader, HeadersThatNameNoPictureAreRefused) {
    const std::string invalid = "Cannot load image. Invalid or unexpected PBM, PGM or PPM image format.";
    // Each header is wrong in one way, noted beside it, and all give the same refusal.
    for (const char* header : {
             "WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n",  // depth not the type's
             "WIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\n",  // five samples a pixel
             "WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE COLORMAP\n",  // not a picture
             "WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 65536\n",  // beyond 16 bits
             "WIDTH 0\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n",  // no pixels
             "WIDTH x1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n",  // not a number
             "WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nCOLOUR 3\n",  // unknown keyword
         }) {
        // The shared magic line and ENDHDR are added around each header, with four raster bytes
        // after.
        EXPECT_EQ(ReadError(std::string("P7\n") + header + "ENDHDR\nabcd"), invalid) << header;
    }
    // A header cut off before ENDHDR and a raster shorter than the header asks for.
    EXPECT_EQ(ReadError("P7\nWIDTH 2\nHEIGHT 2\n"), "Stream read error in PPM file.");
    // 2 × 2 pixels of 4 samples at 2 bytes need 32 raster bytes; only 10 follow.
    EXPECT_EQ(ReadError("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 65535\nENDHDR\n0123456789"),
              "Stream read error in PPM file.");
}

}  // namespace
}  // namespace tilvorn
