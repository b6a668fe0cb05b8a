/*
 * Tests how picture files are read through the registered readers, using a fixture reader of its
 * own "RDR1" format that SetUp adds to the global format registry and files written to a temporary
 * directory. ReadPictureThroughReaders is checked for choosing a reader by content, for leaving
 * the picture alone when no reader takes the file, for keeping the old picture on errors, and for
 * laying pixels on white at 24 bits. LayReaderOnWhite is also driven directly on a reader's
 * bitmap, and ExtensionBranch on bare names. The living counter shows whether the readers made
 * during a read are gone once it returns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "poster/ImageFiles.h"
#include "core/Exceptions.h"
#include "readers/ImageReaders.h"
#include "support/TestSupport.h"

using namespace tilvorn;

namespace {

/// A reader of a tiny format of its own so these tests do not depend on any real reader:
/// "RDR1", width, height, bit count (one byte each), transparent flag and colour (R, G, B),
/// then the rows as the bitmap stores them (top first, padded to 32 bits).
class TFixtureGraphic : public TReaderGraphic {
public:
    // Instances alive right now; the file-reading tests expect zero after each read, so a reader
    // kept past the read shows up here.
    static inline int living = 0;
    TFixtureGraphic() { ++living; }
    ~TFixtureGraphic() override { --living; }

    static const TGraphicClass& Class() {
        // Built once on first call; its address is what outcome.ReaderClass is compared against.
        static const TGraphicClass value = MakeReaderClass<TFixtureGraphic>("TFixtureGraphic", TReaderGraphic::Class());
        return value;
    }
    const TGraphicClass& ClassType() const override { return Class(); }
    static bool ProbeStream(TStream& stream) {
        char magic[4] = {};
        // Only the four magic bytes are looked at; a stream shorter than four bytes is never
        // recognised.
        return stream.Read(magic, 4) == 4 && std::memcmp(magic, "RDR1", 4) == 0;
    }

protected:
    std::string_view FormatName() const override { return "RDR"; }
    bool ReadHeader(TStream& stream, uint32_t) override {
        // Eleven header bytes: magic (0–3), width, height, bit count, transparent flag, then R, G,
        // B; one byte each caps width and height at 255.
        uint8_t h[11];
        if (stream.Read(h, 11) != 11 || std::memcmp(h, "RDR1", 4) != 0) return false;
        Properties.ImageWidth = h[4];
        Properties.ImageHeight = h[5];
        Properties.PixelBits = h[6];
        // 32 bits gives RGBA, 24 gives RGB, and every other count, 16 included, gives Indexed.
        Properties.Model = h[6] == 32 ? ColorModel::RGBA : h[6] == 24 ? ColorModel::RGB : ColorModel::Indexed;
        transparent_ = h[7] != 0;
        transparentColor_ = RGBColor(h[8], h[9], h[10]);
        return true;
    }
    void DecodeImage(TStream& stream) override {
        const int bits = Properties.PixelBits;
        // 16 bits maps to the 5-5-5 format, and any count not listed (4, say) falls through to one
        // bit.
        SetPixelFormat(bits == 32       ? BitmapPixelFormat::Bits32
                           : bits == 24 ? BitmapPixelFormat::Bits24
                           : bits == 16 ? BitmapPixelFormat::Bits15
                           : bits == 8  ? BitmapPixelFormat::Bits8
                                        : BitmapPixelFormat::Bits1);
        // Index 0 is black, 1 white and 2 (200, 10, 20); the indexed cases below rely on this
        // order.
        if (bits <= 8) SetPaletteEntries({{0, 0, 0}, {255, 255, 255}, {200, 10, 20}});
        SetImageSize(Properties.ImageWidth, Properties.ImageHeight);
        Transparent = transparent_;
        TransparentColor = transparentColor_;
        // Rows are read top first at RowBytes() each; a file whose rows run short ends here, and
        // the broken-file test expects EReadError from the read.
        for (uint32_t y = 0; y < Properties.ImageHeight; ++y) stream.ReadBuffer(ScanLine(int(y)), RowBytes());
    }

private:
    bool transparent_ = false;
    TColor transparentColor_ = 0;
};

// Rows go in as stored, so the caller pads them: two 24-bit pixels are 6 bytes plus 2 of padding.
std::vector<uint8_t> FixtureFile(uint8_t width, uint8_t height, uint8_t bits, std::vector<uint8_t> rows,
                                 bool transparent = false, std::vector<uint8_t> colour = {0, 0, 0}) {
    std::vector<uint8_t> bytes = {'R', 'D', 'R', '1', width, height, bits, uint8_t(transparent)};
    bytes.insert(bytes.end(), colour.begin(), colour.end());
    bytes.insert(bytes.end(), rows.begin(), rows.end());
    return bytes;
}

std::vector<uint8_t> PictureRow(TDIB& picture, int y) {
    // Copies Width × 3 bytes, dropping the padding, so it reads a row correctly only for 24-bit
    // pictures.
    const uint8_t* row = picture.ScanLine(y);
    return std::vector<uint8_t>(row, row + picture.Width() * 3);
}

class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is global and outlives each test, so the class is added only when it is not
        // there yet.
        if (GlobalFormatRegistry().IndexOfClass(TFixtureGraphic::Class()) == -1)
            GlobalFormatRegistry().AddFormat("rdr", "Fixture pictures", "", {FormatKind::Raster}, false,
                                             TFixtureGraphic::Class());
        dir_ = test::TempDir("image_files");
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        test::WriteFileBytes(dir_ + "/" + name, bytes);
        return dir_ + "/" + name;
    }
    std::string dir_;
};

}  // namespace

TEST_F(ImageFiles, ContentDecidesNotTheName) {
    // A file named .jpg that a registered reader recognises is read by that reader.
    const std::string file = Write("photo.jpg", FixtureFile(2, 1, 24, {1, 2, 3, 4, 5, 6, 0, 0}));
    TDIB picture;
    TReaderOutcome outcome = ReadPictureThroughReaders(file, picture);
    ASSERT_EQ(outcome.ReaderClass, &TFixtureGraphic::Class());
    EXPECT_EQ(outcome.Properties.ImageWidth, 2u);
    EXPECT_EQ(outcome.ReaderBitCount, 24);
    EXPECT_EQ(picture.BitCount(), 24);
    // At 24 bits the stored bytes pass through unchanged; the two padding bytes are not part of
    // the row.
    EXPECT_EQ(PictureRow(picture, 0), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(TFixtureGraphic::living, 0);
}

TEST_F(ImageFiles, UnrecognisedContentLeavesThePictureForTheExtensionTests) {
    // A GIF header is not RDR1, so the outcome has no reader class and the 3 × 3 picture set
    // beforehand stays as it was.
    const std::string file = Write("picture.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0});
    TDIB picture;
    picture.SetSize(3, 3, 24);
    TReaderOutcome outcome = ReadPictureThroughReaders(file, picture);
    EXPECT_EQ(outcome.ReaderClass, nullptr);
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(TFixtureGraphic::living, 0);
}

TEST_F(ImageFiles, AReadingErrorKeepsTheOldPictureAndReleasesTheReader) {
    // A 4 × 4 picture at 24 bits needs four rows of 12 bytes, 48 in all; only 3 are given.
    const std::string file = Write("broken.rdr", FixtureFile(4, 4, 24, {1, 2, 3}));  // rows cut short
    TDIB picture;
    picture.SetSize(5, 1, 24);
    EXPECT_THROW(ReadPictureThroughReaders(file, picture), EReadError);
    EXPECT_EQ(picture.Width(), 5);
    EXPECT_EQ(TFixtureGraphic::living, 0);
    // A file that cannot be opened raises EFOpenError rather than EReadError.
    EXPECT_THROW(ReadPictureThroughReaders(dir_ + "/missing.rdr", picture), EFOpenError);
}

TEST_F(ImageFiles, PicturesAreLaidOnWhitePaper) {
    struct Case {
        const char* name;
        uint8_t bits;
        std::vector<uint8_t> row;  // one row of two pixels as stored, padded
        bool transparent;
        std::vector<uint8_t> colour;
        std::vector<uint8_t> expected;  // blue, green, red of both pixels
    };
    // Worked cases: alpha 0 turns a pixel white, and black at alpha 128 becomes 255 × 127 / 255 =
    // 127; an all-zero alpha plane keeps the colours; the transparent colour (10, 20, 30) matches
    // the stored BGR 30, 20, 10 and turns white; index 2 matches (200, 10, 20); bit pattern 0x40
    // gives indices 0 then 1; the 5-5-5 words 0x7C00 and 0x001F are full red and full blue.
    const std::vector<Case> cases = {
        {"opaque alpha", 32, {10, 20, 30, 255, 40, 50, 60, 255}, false, {0, 0, 0}, {10, 20, 30, 40, 50, 60}},
        {"clear and half", 32, {10, 20, 30, 0, 0, 0, 0, 128}, false, {0, 0, 0}, {255, 255, 255, 127, 127, 127}},
        {"alpha plane unused", 32, {10, 20, 30, 0, 40, 50, 60, 0}, false, {0, 0, 0}, {10, 20, 30, 40, 50, 60}},
        {"transparent colour", 24, {30, 20, 10, 1, 2, 3, 0, 0}, true, {10, 20, 30}, {255, 255, 255, 1, 2, 3}},
        {"transparent index colour", 8, {2, 0, 0, 0}, true, {200, 10, 20}, {255, 255, 255, 0, 0, 0}},
        {"indexed", 8, {2, 1, 0, 0}, false, {0, 0, 0}, {20, 10, 200, 255, 255, 255}},
        {"one bit", 1, {0x40, 0, 0, 0}, false, {0, 0, 0}, {0, 0, 0, 255, 255, 255}},
        {"5-5-5", 16, {0x00, 0x7C, 0x1F, 0x00}, false, {0, 0, 0}, {0, 0, 255, 255, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::string file =
            Write(std::string(c.name) + ".rdr", FixtureFile(2, 1, c.bits, c.row, c.transparent, c.colour));
        TDIB picture;
        ASSERT_EQ(ReadPictureThroughReaders(file, picture).ReaderClass, &TFixtureGraphic::Class()) << c.name;
        ASSERT_EQ(picture.BitCount(), 24) << c.name;
        EXPECT_EQ(PictureRow(picture, 0), c.expected) << c.name;
    }
}

TEST_F(ImageFiles, BitmapsWithoutAlphaModelKeepTheirFourthByte) {
    TFixtureGraphic reader;
    reader.SetPixelFormat(BitmapPixelFormat::Bits32);
    reader.SetImageSize(1, 1);
    uint8_t* p = reader.ScanLine(0);
    // Under the CMYK model the fourth byte is not alpha; read as alpha 1 it would have left the
    // pixel nearly white.
    p[0] = 9, p[1] = 8, p[2] = 7, p[3] = 1;  // a CMYK picture's untouched fourth byte
    reader.Properties.Model = ColorModel::CMYK;
    TDIB picture;
    LayReaderOnWhite(reader, picture);
    EXPECT_EQ(PictureRow(picture, 0), (std::vector<uint8_t>{9, 8, 7}));
}

TEST_F(ImageFiles, TwentyFourBitBitmapsAreHandedOverNotCopied) {
    TFixtureGraphic reader;
    reader.SetPixelFormat(BitmapPixelFormat::Bits24);
    reader.SetImageSize(2, 1);
    uint8_t* p = reader.ScanLine(0);
    for (int i = 0; i < 6; ++i) p[i] = uint8_t(i + 1);
    TDIB picture;
    LayReaderOnWhite(reader, picture);
    // Both pictures point at one store; the write below gives the picture a copy of its own and
    // leaves the reader's byte at 1.
    EXPECT_EQ(picture.Image(), reader.Image());  // the same pixels, not a second picture
    EXPECT_EQ(PictureRow(picture, 0), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    picture.ScanLine(0)[0] = 99;  // a write makes the picture its own
    EXPECT_EQ(reader.ScanLine(0)[0], 1);

    // A transparent colour is laid on white in a picture of its own.
    reader.Transparent = true;
    // RGB(3, 2, 1) matches the first pixel's stored BGR 1, 2, 3, so that pixel turns white in a
    // new store.
    reader.TransparentColor = RGBColor(3, 2, 1);
    TDIB laid;
    LayReaderOnWhite(reader, laid);
    EXPECT_NE(laid.Image(), reader.Image());
    EXPECT_EQ(PictureRow(laid, 0), (std::vector<uint8_t>{255, 255, 255, 4, 5, 6}));

    // Read from a file, the picture is the only owner of its pixels once the reader is gone.
    const std::string file = Write("plain.rdr", FixtureFile(2, 1, 24, {30, 20, 10, 1, 2, 3, 0, 0}, false, {0, 0, 0}));
    TDIB read;
    ASSERT_EQ(ReadPictureThroughReaders(file, read).ReaderClass, &TFixtureGraphic::Class());
    // A reference count of 1 shows the reader let go of the shared store when it was destroyed.
    EXPECT_EQ(read.Image()->RefCount, 1);
    EXPECT_EQ(PictureRow(read, 0), (std::vector<uint8_t>{30, 20, 10, 1, 2, 3}));
}

TEST(ImageFileBranch, ExtensionsDecideWhatNoReaderTook) {
    struct Case {
        const char* name;
        TExtensionBranch branch;
    };
    const Case cases[] = {
        {"a.jpg", TExtensionBranch::JPEG},
        {"B.JPEG", TExtensionBranch::JPEG},
        {"c.JpG", TExtensionBranch::JPEG},
        {"d.bmp", TExtensionBranch::Bitmap},
        {"/x.y/E.BMP", TExtensionBranch::Bitmap},
        {"f.gif", TExtensionBranch::Document},
        {"g.jpe", TExtensionBranch::Document},
        {"h.dib", TExtensionBranch::Document},
        {"/dir.bmp/noext", TExtensionBranch::Document},
        {"report.pdf", TExtensionBranch::Document},
    };
    // Only the final extension of the file name counts, whatever its case: directory dots are
    // ignored, and .jpe and .dib fall to Document.
    for (const Case& c : cases) EXPECT_EQ(ExtensionBranch(c.name), c.branch) << c.name;
}
