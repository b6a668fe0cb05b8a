/*
 * Reads 8-bit indexed pictures stored as run-length coded rows. ReadHeader takes the width and
 * height from the first four bytes (little-endian) and fills in the properties. DecodeImage then
 * skips the 6-byte header and refuses sizes the remaining bytes could never produce. It then takes
 * colours from a same-named ".pal" file, or a grey ramp, and decodes every row from one buffer
 * holding the rest of the stream.
 */
#include "formats/CUTImage.h"

#include <filesystem>

#include "formats/FormatBytes.h"
#include "readers/ReaderCodecs.h"

namespace tilvorn {

using namespace formats;

namespace {

constexpr const char* kFormatName = "CUT";
constexpr int kHeaderSize = 6;
constexpr int kPaletteBlock = 512;
constexpr int kPaletteCountOffset = 12;
constexpr int kFirstEntryOffset = 40;
constexpr int kEntrySize = 6;
// 506 + 6 = 512, so an entry starting at 506 ends exactly at the block's end; past it, the next
// block is read.
constexpr int kLastEntryStart = 506;  // entries never cross a 512-byte block
// A run gives at most 127 bytes for two stored bytes.
constexpr uint64_t kMaxRunExpansion = 64;

}  // namespace

// There is no signature to test, so the probe always declines.
bool TCUTGraphic::ProbeContent(TStream&) { return false; }

std::string TCUTGraphic::PaletteFileName() const {
    // Empty for a stream without a file name, which sends ReadPaletteFile to its grey ramp.
    return FileName().empty() ? std::string() : std::filesystem::path(FileName()).replace_extension(".pal").string();
}

std::string_view TCUTGraphic::FormatName() const { return kFormatName; }

bool TCUTGraphic::ReadHeader(TStream& stream, uint32_t) {
    SetPixelFormat(BitmapPixelFormat::Bits8);
    uint8_t header[4];
    stream.ReadBuffer(header, 4);
    Properties.ImageWidth = LE16(&header[0]);
    Properties.ImageHeight = LE16(&header[2]);
    Properties.Model = ColorModel::Indexed;
    Properties.SampleBits = 8;
    Properties.SampleCount = 1;
    Properties.PixelBits = 8;
    Properties.Coding = CompressionKind::RLE;
    return true;
}

TPalette TCUTGraphic::ReadPaletteFile() const {
    TPalette palette;
    std::error_code error;
    const std::string paletteFileName = PaletteFileName();
    // The error_code overload makes a failing check count as "no file" rather than throw; entry i
    // of the ramp is (i, i, i).
    if (paletteFileName.empty() || !std::filesystem::is_regular_file(paletteFileName, error)) {
        for (int i = 0; i < 256; ++i) palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
        return palette;
    }
    TFileStream file(paletteFileName, FileMode::OpenRead);
    uint8_t block[kPaletteBlock];
    file.ReadBuffer(block, kPaletteBlock);
    // The palette holds at most 256 entries, whatever the file's highest index says.
    const uint32_t count = std::min<uint32_t>(uint32_t(LE16(&block[kPaletteCountOffset])) + 1, 256);
    int at = kFirstEntryOffset;
    for (uint32_t i = 0; i < count; ++i) {
        // The first block holds entries at 40, 46, … 502, 78 in all, before a fresh block starts
        // at 0.
        if (at > kLastEntryStart) {
            file.ReadBuffer(block, kPaletteBlock);
            at = 0;
        }
        // Each component is a 16-bit value whose low byte is the colour.
        palette.push_back({block[at], block[at + 2], block[at + 4]});
        at += kEntrySize;
    }
    return palette;
}

void TCUTGraphic::DecodeImage(TStream& stream) {
    stream.SetPosition(int64_t(StartPosition) + kHeaderSize);
    EnterPhase(readertext::Transfering);
    const uint32_t width = Properties.ImageWidth, height = Properties.ImageHeight;
    // For 1000 × 1000 pixels, 1,000,000 / 64 = 15625, so fewer than 14601 stored bytes is refused.
    CheckDecodedSize(uint64_t(width) * height, uint64_t(BytesLeft(stream)), kMaxRunExpansion, kFormatName);

    SetPixelFormat(BitmapPixelFormat::Bits8);
    SetImageSize(width, height);
    SetPaletteEntries(ReadPaletteFile());

    const std::vector<uint8_t> data = ReadAvailable(stream, uint64_t(BytesLeft(stream)));
    TCUTRLEDecoder decoder;
    // One source is made and passed to every row, so it spans all rows.
    TSourcePos source(data.data(), data.size());
    for (uint32_t y = 0; y < height; ++y) {
        TDestPos dest(ScanLine(int(y)), width);
        decoder.Decompress(source, dest, 0, int32_t(width));
        ReportProgress(TProgressStage::psRunning, RowPercent(y, height), true, ProgressArea, "");
        AdvanceProgressArea();
    }
}

}  // namespace tilvorn
