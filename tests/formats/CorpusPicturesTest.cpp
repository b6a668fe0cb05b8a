// Real pictures that once read wrong, each checked against Pillow's decode of the same file.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "core/Streams.h"
#include "formats/AllFormats.h"
#include "formats/HEIFImage.h"
#include "formats/PNGImage.h"
#include "formats/TIFFImage.h"
#include "formats/TargaImage.h"
#include "formats/ReferencePixels.h"
#include "support/TestSupport.h"

namespace tilvorn {
namespace {

using test::CorpusPath;
using test::DataPath;
using test::LoadWithPillow;
using test::PictureOf;
using test::SamePixels;

/// The colour table index of pixel (x, y) of an indexed bitmap.
unsigned IndexAt(TDIB& bitmap, int x, int y) {
    const uint8_t* row = bitmap.ScanLine(y);
    switch (bitmap.BitCount()) {
        case 1:
            return (row[x / 8] >> (7 - x % 8)) & 1;
        case 4:
            return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
        default:
            return row[x];
    }
}

/// What the reader shows, with the opacity its colour table entries carry (PaletteAlpha).
test::TRgbaPicture ShownPicture(TReaderGraphic& reader) {
    test::TRgbaPicture picture = PictureOf(reader);
    if (reader.BitCount() > 8 || reader.PaletteAlpha.empty()) return picture;
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x) {
            const unsigned index = IndexAt(reader, x, y);
            picture.Rgba[(size_t(y) * picture.Width + x) * 4 + 3] =
                index < reader.PaletteAlpha.size() ? reader.PaletteAlpha[index] : 255;
        }
    return picture;
}

struct TCorpusCase {
    const char* File;  // under the corpus of users' pictures
    std::function<std::unique_ptr<TReaderGraphic>()> Make;
    bool CompareAlpha;
};

const TCorpusCase kCases[] = {
    // A four-colour palette PNG (2 bits) whose third entry is partly transparent (tRNS).
    {"users/leptonica/prog/trans-2bpp-cmap.png", [] { return std::make_unique<TPNGGraphic>(); }, true},
    // A colour-mapped Targa whose map starts at index 39 (the pixels' indices count from there).
    {"users/image-rs/tests/images/tga/testsuite/cmap_offset.tga", [] { return std::make_unique<TTargaGraphic>(); },
     false},
    // A JPEG-compressed CMYK TIFF (libtiff's JPEG in TIFF, four components, ink 0/100/100/0).
    {"users/sharp/test/fixtures/fogra-0-100-100-0.tif", [] { return std::make_unique<TTIFFGraphic>(); }, false},
};

TEST(CorpusPictures, ReadAsPillowReadsThem) {
    TILVORN_REQUIRE_PILLOW();
    for (const TCorpusCase& c : kCases) {
        SCOPED_TRACE(c.File);
        const std::string path = CorpusPath(c.File);
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "the users' corpus is not beside the tree";
        std::unique_ptr<TReaderGraphic> reader = c.Make();
        reader->ReadImageFile(path);
        EXPECT_TRUE(SamePixels(LoadWithPillow(path), ShownPicture(*reader), 2, c.CompareAlpha));
    }
}

/// The reader the registry picks for the bytes, and the message it refuses them with ("" when
/// it reads them).
std::pair<const TGraphicClass*, std::string> ChosenAndRefusal(const std::vector<uint8_t>& bytes) {
    RegisterStandardFormats();
    TCustomMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    const TGraphicClass* chosen = GlobalFormatRegistry().ClassForStream(stream);
    if (!chosen) return {nullptr, ""};
    try {
        chosen->Create()->ReadImage(stream);
    } catch (const Exception& e) {
        return {chosen, e.Message()};
    }
    return {chosen, ""};
}

TEST(CorpusPictures, AFileNamedByItsFirstBytesGoesToItsOwnReaderEvenDamaged) {
    // A PNG whose signature has one damaged byte: the PNG reader refuses it, in its words.
    std::vector<uint8_t> png = test::ReadFileBytes(DataPath("formats/psd/source-alpha.png"));
    png[1] = 'Q';
    const auto [pngReader, pngRefusal] = ChosenAndRefusal(png);
    EXPECT_EQ(pngReader, &TPNGGraphic::Class());
    EXPECT_EQ(pngRefusal, "Cannot load image. Invalid or unexpected PNG image format.");
    // Nor does a damaged byte further on change the reader (the header chunk's type).
    png = test::ReadFileBytes(DataPath("formats/psd/source-alpha.png"));
    png[13] = 'X';
    EXPECT_EQ(ChosenAndRefusal(png).first, &TPNGGraphic::Class());

    // A HEIC file without its meta box (from libheif's fuzzing corpus), whose bytes also pass
    // for a Targa header: the HEIF reader refuses it with libheif's reason.
    const std::string heic = CorpusPath("users/libheif/fuzzing/data/corpus/clap-overflow-divide-zero.heic");
    if (!std::filesystem::exists(heic)) GTEST_SKIP() << "the users' corpus is not beside the tree";
    std::vector<uint8_t> heif = test::ReadFileBytes(heic);
    auto [heifReader, heifRefusal] = ChosenAndRefusal(heif);
    EXPECT_EQ(heifReader, &THEIFGraphic::Class());
    EXPECT_EQ(heifRefusal.rfind("Cannot load image. The HEIF file is damaged: ", 0), 0u) << heifRefusal;
    EXPECT_NE(heifRefusal.find("No 'meta' box"), std::string::npos) << heifRefusal;
    // The same with one byte of its ftyp box damaged, in the box type or in the major brand.
    for (const size_t at : {size_t(5), size_t(9)}) {
        std::vector<uint8_t> damaged = heif;
        damaged[at] ^= 0x20;
        std::tie(heifReader, heifRefusal) = ChosenAndRefusal(damaged);
        EXPECT_EQ(heifReader, &THEIFGraphic::Class()) << at;
        EXPECT_EQ(heifRefusal.rfind("Cannot load image. The HEIF file", 0), 0u) << heifRefusal;
    }
}

}  // namespace
}  // namespace tilvorn
