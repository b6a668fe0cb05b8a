// A PNG file cut short is read as far as its data go, and says how far that was; a header
// asking for more than a picture may take gets the size message, not a vague refusal.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/PictureMemory.h"
#include "formats/PNGImage.h"
#include "readers/ReaderWarnings.h"
#include "support/TestSupport.h"

namespace tilvorn {
namespace {

std::string Hostile(const std::string& name) { return test::DataPath("formats/hostile/" + name); }

// The warning's rows are counted from 1, so rows 1 to N read means zero-based rows 0 to N-1 must
// match the whole file byte for byte, while row N must differ, showing it was not filled from the
// real data.
TEST(PNGEarlyEnd, ACutOffFileIsReadAsFarAsItGoesAndSaysSo) {
    TPNGGraphic whole, cut;
    whole.ReadImageFile(Hostile("png-photo.png"));
    std::vector<std::string> warnings;
    {
        // The hook exists only inside these braces, around the cut file's read, so the list holds
        // that read's warnings alone.
        ScopedReaderWarningHook hook([&](const std::string& text, const std::string&) { warnings.push_back(text); });
        cut.ReadImageFile(Hostile("png-photo-cut.png"));
    }
    ASSERT_EQ(warnings.size(), 1u);
    int read = 0, rows = 0;
    // Both numbers must be filled, and the fixed words of the warning must match exactly.
    ASSERT_EQ(std::sscanf(warnings[0].c_str(), "The file ends early: rows 1 to %d of %d were read", &read, &rows), 2)
        << warnings[0];
    EXPECT_EQ(rows, 200);
    EXPECT_GT(read, 20);
    EXPECT_LT(read, 200);
    ASSERT_EQ(cut.Height(), 200);
    ASSERT_EQ(cut.BitCount(), whole.BitCount());
    // Only the pixel bytes are compared, width × bits / 8: 200 pixels at 24 bits would be 600
    // bytes.
    const size_t rowBytes = size_t(cut.Width()) * size_t(cut.BitCount()) / 8;
    for (int y = 0; y < read; ++y)
        ASSERT_EQ(std::memcmp(cut.ScanLine(y), whole.ScanLine(y), rowBytes), 0) << "row " << y;
    EXPECT_NE(std::memcmp(cut.ScanLine(read), whole.ScanLine(read), rowBytes), 0) << "the first row not read";
}

TEST(PNGEarlyEnd, AWholeFileWarnsOfNothing) {
    std::vector<std::string> warnings;
    ScopedReaderWarningHook hook([&](const std::string& text, const std::string&) { warnings.push_back(text); });
    TPNGGraphic reader;
    reader.ReadImageFile(Hostile("png-photo.png"));
    EXPECT_TRUE(warnings.empty());
}

TEST(PNGEarlyEnd, AHugeHeaderGetsTheSizeMessage) {
    // 2 << 30 is 2147483648 bytes, shown as 2.1 GB; the file asks for 100000 × 100000 × 3 bytes,
    // 30000000000, shown as 30.0 GB.
    SetPictureMemoryLimit(uint64_t(2) << 30);
    TPNGGraphic reader;
    // If the read succeeds, this text stays and the comparison below fails showing it.
    std::string error = "(read)";
    try {
        reader.ReadImageFile(Hostile("png-claims-100000.png"));
    } catch (const Exception& e) {
        error = e.Message();
    }
    // Set back before any check can end the test, so no later test runs under this limit.
    SetPictureMemoryLimit(0);
    EXPECT_EQ(error, "The picture is 100000 × 100000 pixels, 30.0 GB at 24 bits; one picture may take at most 2.1 GB.");
}

}  // namespace
}  // namespace tilvorn
