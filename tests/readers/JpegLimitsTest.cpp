// JPEG files through libjpeg: a header that asks for more memory than a picture may take is
// refused before the library allocates it, and a cut-off file is read as far as it goes and
// says so.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/PictureMemory.h"
#include "readers/JpegFile.h"
#include "readers/ReaderWarnings.h"
#include "support/TestSupport.h"

namespace tilvorn {
namespace {

std::string Hostile(const std::string& name) { return test::DataPath("formats/hostile/" + name); }

// The picture limit of a machine with 8 GiB or more, whatever this one has.
class TTwoGigabyteLimit {
public:
    TTwoGigabyteLimit() { SetPictureMemoryLimit(uint64_t(2) << 30); }
    ~TTwoGigabyteLimit() { SetPictureMemoryLimit(0); }
};

std::string ReadError(const std::string& file) {
    try {
        ReadJpegFile(file);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(read)";
}

TEST(JpegFile, SizesBeyondThePictureLimitAreRefusedBeforeDecoding) {
    const TTwoGigabyteLimit limit;
    struct Case {
        const char* File;
        const char* Message;
    } cases[] = {
        // One scan per component: every coefficient is kept (3.6 GB) besides the picture.
        {"jpeg-multiscan-65500.jpg",
         "The picture is 65500 × 65500 pixels, 12.9 GB at 24 bits; one picture may take at most 2.1 GB."},
        {"jpeg-multiscan-30000x20000.jpg",
         "Reading the picture of 30000 × 20000 pixels at 24 bits takes 3.6 GB; one picture may take at most 2.1 GB."},
        {"jpeg-progressive-20000.jpg",
         "Reading the picture of 20000 × 20000 pixels at 24 bits takes 2.4 GB; one picture may take at most 2.1 GB."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        EXPECT_EQ(ReadError(Hostile(c.File)), c.Message);
        const TJpegFileSize size = ReadJpegFileSize(Hostile(c.File));
        EXPECT_GE(size.Width, 20000) << "the header alone is read without a refusal";
    }
}

struct TWarnings {
    std::vector<std::string> Texts;
    ScopedReaderWarningHook Hook{[this](const std::string& text, const std::string& caption) {
        EXPECT_EQ(caption, "Warning");
        Texts.push_back(text);
    }};
};

bool RowIs(TDIB& picture, int y, uint8_t value) {
    const uint8_t* row = picture.ScanLine(y);
    for (int x = 0; x < picture.Width() * 3; ++x)
        if (row[x] != value) return false;
    return true;
}

TEST(JpegFile, ACutOffFileIsReadAsFarAsItGoesAndSaysSo) {
    const auto whole = ReadJpegFile(Hostile("jpeg-photo.jpg"));
    TWarnings warnings;
    const auto cut = ReadJpegFile(Hostile("jpeg-photo-cut.jpg"));
    ASSERT_EQ(warnings.Texts.size(), 1u);
    int read = 0, rows = 0;
    ASSERT_EQ(std::sscanf(warnings.Texts[0].c_str(), "The file ends early: rows 1 to %d of %d were read", &read, &rows),
              2)
        << warnings.Texts[0];
    EXPECT_EQ(warnings.Texts[0], EarlyEndText(read, 240));
    EXPECT_EQ(rows, 240);
    ASSERT_EQ(cut->Height(), 240) << "the picture keeps its size";
    EXPECT_GT(read, 100) << "60 % of the file holds more than the first rows";
    EXPECT_LT(read, 240);
    // Whole rows of blocks, but for the last: its colour is smoothed with the row below the cut.
    EXPECT_EQ(read % 16, 15);
    for (int y = 0; y < read; ++y)
        ASSERT_EQ(std::memcmp(cut->ScanLine(y), whole->ScanLine(y), size_t(cut->Width()) * 3), 0) << "row " << y;
    for (int y = read; y < 240; ++y) ASSERT_TRUE(RowIs(*cut, y, 0xFF)) << "row " << y << " is paper";
}

TEST(JpegFile, ACutOffProgressiveFileSaysItsOtherRowsAreOnlyInPart) {
    TWarnings warnings;
    const auto cut = ReadJpegFile(Hostile("jpeg-photo-progressive-cut.jpg"));
    ASSERT_EQ(warnings.Texts.size(), 1u);
    EXPECT_NE(warnings.Texts[0].find(" of 240 were read in full, the others only in part"), std::string::npos)
        << warnings.Texts[0];
    // The early scans reached every row: none is left as paper.
    for (int y = 0; y < cut->Height(); y += 8) EXPECT_FALSE(RowIs(*cut, y, 0xFF)) << "row " << y;
}

TEST(JpegFile, AWholeFileWarnsOfNothing) {
    TWarnings warnings;
    ReadJpegFile(Hostile("jpeg-photo.jpg"));
    ReadJpegFile(Hostile("jpeg-photo-progressive.jpg"));
    EXPECT_TRUE(warnings.Texts.empty());
}

TEST(EarlyEnd, TheTextSaysWhichRowsWereRead) {
    EXPECT_EQ(EarlyEndText(1834, 3000), "The file ends early: rows 1 to 1834 of 3000 were read");
    EXPECT_EQ(EarlyEndText(1, 3000), "The file ends early: only row 1 of 3000 was read");
    EXPECT_EQ(EarlyEndText(0, 3000), "The file ends early: not one of its 3000 rows was read");
    EXPECT_EQ(EarlyEndText(16, 240, true),
              "The file ends early: rows 1 to 16 of 240 were read in full, the others only in part");
    EXPECT_EQ(EarlyEndText(0, 240, true), "The file ends early: its 240 rows were read only in part");
}

}  // namespace
}  // namespace tilvorn
