/*
 * Reads SGI image files into 8-bit bitmaps, converting three- and four-channel files as colour and
 * showing only the first plane of any other count through a grey palette. ProbeContent and
 * ReadHeader look at the 512-byte header, and ReadHeader records the model that DecodeImage maps
 * back to a mode. For run-length files, DecodeImage reads the offset and length tables first and
 * then asks ReadRow for every row of every plane, bottom row first. Coded rows are taken from a
 * window of the file kept for each plane, so rows that follow one another need no seek of their
 * own. The decoder and the windows are released on every way out.
 */
#include "formats/SGIImage.h"

#include <algorithm>
#include <array>

#include "formats/FormatBytes.h"

namespace tilvorn {

using namespace formats;

namespace {

constexpr const char* kFormatName = "sgi, bw or rgb(a)";
constexpr int kHeaderSize = 512;
constexpr uint16_t kMagic = 474;
// A run gives at most 127 samples for one header and one sample; a verbatim file may have
// lost its end. Either way the stored bytes are at least 1/64 of the pixels.
constexpr uint64_t kMaxExpansion = 64;

/// What a count of channels (the header's zsize) shows as: colour files convert all their
/// planes; every other count (grey, grey with alpha, more planes than colours) shows its
/// first plane as grey, one sample.
struct TSgiMode {
    uint16_t Channels;
    ColorModel Model;  // the file's, as the properties name it
    ColorModel Target;  // the bitmap's
    bool Colour;  // all planes converted, not the first one alone
};

// Only three and four channels are colour modes; every other count uses kFirstPlaneMode.
constexpr TSgiMode kModes[] = {
    {3, ColorModel::RGB, ColorModel::BGR, true},
    {4, ColorModel::RGBA, ColorModel::BGRA, true},
};
constexpr TSgiMode kFirstPlaneMode{0, ColorModel::Indexed, ColorModel::Indexed, false};

// The channel count 0 of kFirstPlaneMode is never matched, because only kModes is searched.
const TSgiMode& ModeForChannels(uint16_t channels) {
    for (const TSgiMode& mode : kModes)
        if (mode.Channels == channels) return mode;
    return kFirstPlaneMode;
}

// DecodeImage works back from the model ReadHeader stored. Indexed, the model of every non-colour
// count, falls through to the first-plane mode.
const TSgiMode& ModeOf(ColorModel model) {
    for (const TSgiMode& mode : kModes)
        if (mode.Model == model) return mode;
    return kFirstPlaneMode;
}

}  // namespace

bool TSGIGraphic::ProbeContent(TStream& stream) {
    std::array<uint8_t, kHeaderSize> header{};
    if (!ReadProbeBytes(stream, header.data(), kHeaderSize)) return false;
    const uint16_t dimension = BE16(&header[4]);
    // Byte 3 holds the bytes per channel (1 or 2), and the 16-bit field at byte 4 holds the
    // dimension (1 to 3).
    return BE16(&header[0]) == kMagic && (header[3] == 1 || header[3] == 2) && dimension >= 1 && dimension <= 3;
}

std::string_view TSGIGraphic::FormatName() const { return kFormatName; }

bool TSGIGraphic::ReadHeader(TStream& stream, uint32_t) {
    std::array<uint8_t, kHeaderSize> header{};
    stream.ReadBuffer(header.data(), kHeaderSize);
    if (BE16(&header[0]) != kMagic) return false;
    Properties.Flags.Include(ImageFlag::BigEndian);
    // SampleBits is 8 times the stored bytes per channel, so 1 gives 8 and 2 gives 16.
    Properties.SampleBits = uint8_t(8 * header[3]);
    Properties.ImageWidth = BE16(&header[6]);
    Properties.ImageHeight = BE16(&header[8]);
    const uint16_t channels = BE16(&header[10]);
    Properties.SampleCount = uint8_t(std::min<uint16_t>(channels, 255));
    Properties.Model = ModeForChannels(channels).Model;
    Properties.PixelBits = uint8_t(Properties.SampleBits * Properties.SampleCount);
    // A storage byte of 1 means run-length coding; any other value is read as verbatim.
    Properties.Coding = header[2] == 1 ? CompressionKind::RLE : CompressionKind::None;
    return true;
}

void TSGIGraphic::DecodeImage(TStream& stream) {
    // The stream is kept for ReadRowTables, ReadRow and CodedBytes. The tables and the decoder are
    // cleared so that each decode starts afresh.
    LoadStream = &stream;
    rowOffsets_.clear();
    rowLengths_.clear();
    decoder_.reset();
    streamEnd_ = stream.Size();
    EnterPhase(readertext::Preparing, 100);
    stream.SetPosition(int64_t(StartPosition) + kHeaderSize);
    // Multi-byte samples are stored big-endian.
    Converter.SourceFlags = {ConversionFlag::SwapBytes};

    const TSgiMode& mode = ModeOf(Properties.Model);
    const bool colour = mode.Colour;
    const uint8_t samples = colour ? Properties.SampleCount : 1;
    Converter.SetSourceBits(Properties.SampleBits);
    Converter.SetTargetBits(8);
    Converter.SetSourceSamples(samples);
    Converter.SetTargetSamples(samples);
    Converter.SetSourceModel(Properties.Model);
    Converter.SetTargetModel(mode.Target);
    // A header with zero channels is refused.
    if (Properties.SampleCount == 0) RaiseImageErrorFmt(readertext::InvalidImage, kFormatName);

    const uint32_t width = Properties.ImageWidth, height = Properties.ImageHeight;
    const uint32_t sampleBytes = Properties.SampleBits / 8;
    const uint32_t planes = colour ? Properties.SampleCount : 1;
    // The tables are read first, so the stream has already moved past them when the bytes left are
    // counted.
    if (Properties.Coding == CompressionKind::RLE) ReadRowTables();
    // For example, 100 × 100 pixels with three 8-bit planes decode to 30000 bytes, which are
    // weighed against the bytes left with an expansion of 64.
    CheckDecodedSize(uint64_t(width) * height * sampleBytes * planes, uint64_t(BytesLeft(stream)), kMaxExpansion,
                     kFormatName);

    SetPixelFormat(Converter.PixelFormatFor(1));
    SetImageSize(width, height);
    EndPhase();

    struct TRelease {  // the decoder and its buffer go on every way out, after the phase ends
        TSGIGraphic& reader;
        ~TRelease() {
            reader.decoder_.reset();
            reader.windows_ = {};
        }
    } release{*this};
    EnterPhase(readertext::Transfering, 100);

    std::array<std::vector<uint8_t>, 4> buffers;
    for (uint32_t p = 0; p < planes; ++p) buffers[p].resize(uint64_t(width) * sampleBytes);
    // A non-colour file shows its first plane through a grey palette.
    if (!colour) SetPaletteEntries(Converter.BuildGrayPalette(false));
    for (uint32_t y = 0; y < height; ++y) {
        // Row y of the file, counted from the bottom, goes to bitmap row height − 1 − y.
        uint8_t* row = ScanLine(int(height - 1 - y));
        for (uint32_t p = 0; p < planes; ++p) ReadRow(y, p, buffers[p]);
        if (colour) {
            const std::array<const void*, 4> sources{buffers[0].data(), buffers[1].data(),
                                                     planes > 2 ? buffers[2].data() : nullptr,
                                                     planes > 3 ? buffers[3].data() : nullptr};
            Converter.ConvertPixels(std::span<const void* const>(sources.data(), planes), row, width);
        } else if (sampleBytes == 2) {
            Converter.ConvertPixels(buffers[0].data(), row, width);  // 16-bit samples reduced to 8
        } else {
            // 8-bit grey samples are already palette indices and are copied as they are.
            std::copy(buffers[0].begin(), buffers[0].end(), row);
        }
        ReportProgress(TProgressStage::psRunning, RowPercent(y, height), true, ProgressArea, "");
        AdvanceProgressArea();
    }
    EndPhase();
}

void TSGIGraphic::ReadRowTables() {
    TStream& stream = *LoadStream;
    // Each table has one entry per row of each plane, with all offsets first and then all lengths,
    // each a big-endian 32-bit value. For example, height 2 and three channels give count 6 and 48
    // bytes, with the lengths starting at byte 24.
    const uint64_t count = uint64_t(Properties.ImageHeight) * Properties.SampleCount;
    const std::vector<uint8_t> tables = ReadBytes(stream, count * 8);
    rowOffsets_.resize(count);
    rowLengths_.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        rowOffsets_[i] = BE32(&tables[i * 4]);
        rowLengths_[i] = BE32(&tables[(count + i) * 4]);
    }
    // The decoder is given the sample width.
    decoder_ = std::make_unique<TSGIRLEDecoder>(Properties.SampleBits);
}

void TSGIGraphic::ReadRow(uint32_t y, uint32_t plane, std::vector<uint8_t>& buffer) {
    TStream& stream = *LoadStream;
    const uint32_t width = Properties.ImageWidth, height = Properties.ImageHeight;
    const uint32_t sampleBytes = Properties.SampleBits / 8;
    // A row the file does not hold in full shows black where its data end.
    std::fill(buffer.begin(), buffer.end(), 0);
    if (Properties.Coding != CompressionKind::RLE) {
        // Verbatim planes follow one another whole. For example, with width 10, height 4 and 1
        // byte per sample, plane 1 row 2 starts 512 + (1 × 4 + 2) × 10 = 572 bytes in.
        stream.SetPosition(int64_t(StartPosition) + kHeaderSize +
                           int64_t((uint64_t(plane) * height + y) * width * sampleBytes));
        stream.Read(buffer.data(), int64_t(buffer.size()));
        return;
    }
    // The index matches the order of the tables: plane first, then row.
    const uint64_t entry = uint64_t(plane) * height + y;
    const int64_t position = int64_t(StartPosition) + rowOffsets_[entry];
    const std::span<const uint8_t> coded =
        CodedBytes(plane, position,
                   size_t(std::clamp<int64_t>(streamEnd_ - position, 0, int64_t(rowLengths_[entry]) * sampleBytes)));
    TSourcePos source(coded.data(), coded.size());
    TDestPos dest(buffer.data(), buffer.size());
    decoder_->Decompress(source, dest, int32_t(coded.size()), int32_t(width));
}

std::span<const uint8_t> TSGIGraphic::CodedBytes(uint32_t plane, int64_t position, size_t count) {
    constexpr size_t kWindowSize = 256 * 1024;
    // Planes beyond the fourth share windows modulo four.
    TWindow& window = windows_[plane % windows_.size()];
    // Bytes already in the window are used without reading the file again.
    const bool inside =
        position >= window.Start && uint64_t(position - window.Start) + count <= uint64_t(window.Bytes.size());
    if (!inside && count > 0) {
        // At least a whole window, or the full count when that is larger, is read, cut at the
        // stream end.
        const int64_t wanted = std::clamp<int64_t>(streamEnd_ - position, 0, int64_t(std::max(count, kWindowSize)));
        window.Bytes.resize(size_t(wanted));
        LoadStream->SetPosition(position);
        // The window keeps only what the read returned, and a negative result leaves it empty.
        window.Bytes.resize(size_t(std::max<int64_t>(LoadStream->Read(window.Bytes.data(), wanted), 0)));
        window.Start = position;
    }
    const size_t offset = size_t(position - window.Start);
    // A count of 0 returns nothing without moving the window.
    if (count == 0 || offset > window.Bytes.size()) return {};
    // Near the file's end fewer bytes than asked for may come back.
    return {window.Bytes.data() + offset, std::min(count, window.Bytes.size() - offset)};
}

}  // namespace tilvorn
