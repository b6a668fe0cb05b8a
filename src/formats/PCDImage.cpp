/*
 * Reads the Base image (768 × 512) of a Photo-CD image pack or overview file and writes it into
 * the bitmap as 24-bit BGR, turned upright by the rotation the header records. ProbeContent and
 * ReadHeader recognise the file by a marker at its start or one sector in. ReadHeader reports the
 * size of the requested resolution, but DecodeImage always reads the Base image from a fixed
 * sector. Luma rows come in pairs with half-width chroma rows; the chroma planes are upsampled,
 * then each row is converted and either copied straight or scattered into a column. DecodeImage
 * relies on the IsOverview flag and Rotation that ReadHeader sets.
 */
#include "formats/PCDImage.h"

#include <array>
#include <cstring>

#include "formats/FormatBytes.h"

namespace tilvorn {

using namespace formats;

namespace {

constexpr int64_t kSector = 2048;
constexpr int kInfoSize = 6144;
// One sector plus three bytes: enough to reach the "PCD" marker at the start of the second sector.
constexpr int kProbeSize = 2051;
constexpr int64_t kBaseSector = 96;  // where the Base image starts in an image pack
constexpr int64_t kOverviewBaseSector = 5;  // ... and in an overview file
constexpr uint32_t kBaseWidth = 768, kBaseHeight = 512;
constexpr uint32_t kChromaWidth = kBaseWidth / 2, kChromaHeight = kBaseHeight / 2;
constexpr uint32_t kBaseIndex = 2;
constexpr uint32_t kLargestIndex = 5;

bool IsOverview(const uint8_t* bytes) { return std::memcmp(bytes, "PCD_OPA", 7) == 0; }
bool IsImagePack(const uint8_t* bytes) { return std::memcmp(bytes + kSector, "PCD", 3) == 0; }

}  // namespace

bool TPCDGraphic::ProbeContent(TStream& stream) {
    // The stream must hold more than the 6144-byte info area, so ReadHeader's read of it does not
    // fail.
    if (BytesLeft(stream) <= kInfoSize) return false;
    std::array<uint8_t, kProbeSize> bytes{};
    stream.ReadBuffer(bytes.data(), kProbeSize);
    return IsOverview(bytes.data()) || IsImagePack(bytes.data());
}

std::string_view TPCDGraphic::FormatName() const { return "PCD"; }

uint32_t TPCDGraphic::ImageToRead() const { return kBaseIndex; }

bool TPCDGraphic::ReadHeader(TStream& stream, uint32_t imageIndex) {
    std::vector<uint8_t> bytes(kInfoSize);
    stream.ReadBuffer(bytes.data(), kInfoSize);
    Properties.IsOverview = IsOverview(bytes.data());
    if (!Properties.IsOverview && !IsImagePack(bytes.data())) return false;
    Properties.SubImageCount = BE16(&bytes[10]);
    // Only the low two bits count; values 1 and 3 are sideways and swap the reported width and
    // height.
    Properties.Rotation = bytes[3586] & 3;
    // Index 2 gives 192 << 2 = 768 by 128 << 2 = 512, the Base size, and index 5 gives 6144 ×
    // 4096. An overview always reports index 0, which is 192 × 128.
    const uint32_t index = Properties.IsOverview ? 0 : std::min(imageIndex, kLargestIndex);
    Properties.ImageWidth = 192u << index;
    Properties.ImageHeight = 128u << index;
    if (Properties.Rotation == 1 || Properties.Rotation == 3) std::swap(Properties.ImageWidth, Properties.ImageHeight);
    Properties.Model = ColorModel::PhotoYCC;
    Properties.SampleBits = 8;
    Properties.SampleCount = 3;
    Properties.PixelBits = 24;
    // Resolutions up to the Base are reported as uncompressed; larger ones as Huffman-coded.
    Properties.Coding = index <= kBaseIndex ? CompressionKind::None : CompressionKind::PCDHuffman;
    return true;
}

void TPCDGraphic::DecodeImage(TStream& stream) {
    stream.SetPosition(StartPosition);
    EnterPhase(readertext::Preparing);
    // Whatever size ReadHeader reported, only the Base image is decoded here.
    Properties.ImageWidth = kBaseWidth;
    Properties.ImageHeight = kBaseHeight;
    const size_t planeSize = size_t(kBaseWidth) * kBaseHeight;
    // From StartPosition this skips 96 sectors (196608 bytes) in a pack, or 5 sectors in an
    // overview.
    stream.Seek((Properties.IsOverview ? kOverviewBaseSector : kBaseSector) * kSector, SeekOrigin::Current);
    // The Base image is stored whole: a pack cut short fails before its planes are made.
    RequireBytes(stream, uint64_t(kBaseHeight / 2) * (2 * kBaseWidth + 2 * kChromaWidth));
    std::vector<uint8_t> luma(planeSize), chroma1(planeSize), chroma2(planeSize);

    Converter.SetSourceModel(ColorModel::PhotoYCC);
    Converter.SetSourceBits(8);
    Converter.SetSourceSamples(3);
    Converter.SetTargetModel(ColorModel::BGR);
    Converter.SetTargetBits(8);
    Converter.SetTargetSamples(3);
    SetPixelFormat(BitmapPixelFormat::Bits24);
    Converter.SetChromaParameters({0.2125f, 0.7154f, 0.0721f}, 2, 2);

    EnterPhase(readertext::LoadingData);
    // Each row pair: two luminance rows, then one row of each chroma plane.
    for (uint32_t row = 0; row < kBaseHeight; row += 2) {
        ReportProgress(TProgressStage::psRunning, RowPercent(row, kBaseHeight), false, ProgressArea, "");
        stream.ReadBuffer(&luma[size_t(row) * kBaseWidth], kBaseWidth);
        stream.ReadBuffer(&luma[size_t(row + 1) * kBaseWidth], kBaseWidth);
        // Chroma rows are placed at a stride of 768 in full-size buffers, so the 384 × 256 samples
        // can be widened to the luma layout within the same buffer.
        stream.ReadBuffer(&chroma1[size_t(row / 2) * kBaseWidth], kChromaWidth);
        stream.ReadBuffer(&chroma2[size_t(row / 2) * kBaseWidth], kChromaWidth);
    }

    EnterPhase(readertext::Upsampling);
    ReportProgress(TProgressStage::psRunning, 80, false, ProgressArea, "");
    UpsamplePlane(kChromaWidth, kChromaHeight, kBaseWidth, chroma1.data());
    ReportProgress(TProgressStage::psRunning, 100, false, ProgressArea, "");
    UpsamplePlane(kChromaWidth, kChromaHeight, kBaseWidth, chroma2.data());

    EnterPhase(readertext::Transfering);
    const uint8_t rotation = Properties.Rotation;
    const bool sideways = rotation == 1 || rotation == 3;
    if (sideways) {
        // The turned bitmap is 512 wide, so the progress area is narrowed to match.
        ProgressArea.Right = int32_t(kBaseHeight);
        SetImageSize(kBaseHeight, kBaseWidth);
    } else {
        SetImageSize(kBaseWidth, kBaseHeight);
    }
    // A scratch row of 768 BGR pixels, needed only when pixels are scattered into columns.
    std::vector<uint8_t> turned(sideways ? size_t(kBaseWidth) * 3 : 0);
    for (uint32_t r = 0; r < kBaseHeight; ++r) {
        const size_t offset = size_t(r) * kBaseWidth;
        const std::array<const void*, 3> sources{&luma[offset], &chroma1[offset], &chroma2[offset]};
        if (!sideways) {
            Converter.ConvertPixels(sources, ScanLine(int(r)), kBaseWidth);
        } else {
            Converter.ConvertPixels(sources, turned.data(), kBaseWidth);
            // Rotation 1: the stored row becomes column r read from the bottom up;
            // rotation 3: column 511 - r read from the top down.
            for (uint32_t i = 0; i < kBaseWidth; ++i) {
                // Rotation 1, r = 0, i = 0 gives y = 767, x = 0: the first stored pixel lands
                // bottom-left. Rotation 3 puts it top-right at y = 0, x = 511.
                const uint32_t y = rotation == 1 ? kBaseWidth - 1 - i : i;
                const uint32_t x = rotation == 1 ? r : kBaseHeight - 1 - r;
                std::memcpy(ScanLine(int(y)) + size_t(x) * 3, &turned[size_t(i) * 3], 3);
            }
        }
        ReportProgress(TProgressStage::psRunning, RowPercent(r, kBaseHeight), true, ProgressArea, "");
        AdvanceProgressArea();
    }
}

}  // namespace tilvorn
