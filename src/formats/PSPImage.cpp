/*
 * Reads Paint Shop Pro images of major version 3 and later by taking the first usable raster layer
 * of a layer bank. ReadHeader fills the properties from the file header and the attributes block.
 * DecodeImage then walks the top-level blocks, taking the palette and a layer bank, and ReadLayer
 * decodes each channel into the planes_ buffer its channel type indexes before TransferRows
 * converts them row by row into the bitmap. rowLength_ is set in DecodeImage and the planes in
 * ReadLayer, both before any channel is read; layerRead_ stops a later layer bank from being read
 * once a layer has been taken.
 */
#include "formats/PSPImage.h"

#include <cctype>
#include <cstring>

#include "formats/FormatBytes.h"
#include "readers/ReaderCodecs.h"

namespace tilvorn {

using namespace formats;

namespace {

constexpr const char* kFormatName = "PSP";
// The file header: the signature in its first bytes and the major version as a little-endian
// 16-bit value at offset 32.
constexpr int kHeaderSize = 36;
// Attribute bytes read by ReadHeader: width at 0, height at 4, the resolution double at 8, its
// unit at 16, compression at 17, bit depth at 19 and the grey flag at 27.
constexpr int kAttributesSize = 42;
// Fixed part of the layer information; only its first byte, the layer type, is used.
constexpr int kLayerInfoSize = 115;
// Version 3 stores the layer name in a field of this fixed size, which ReadLayerBank seeks past;
// later versions give the name's length first.
constexpr int kLayerNameSize = 256;  // major version 3
// Channel information: stored length at 0, unpacked length at 4 and channel type at 10.
constexpr int kChannelInfoSize = 12;
constexpr const char kSignature[] = "Paint Shop Pro Image File";
// Block ids acted on by DecodeImage and ReadLayerBank; blocks with other ids are passed over by
// their length.
constexpr uint16_t kPaletteBlock = 2, kLayerBankBlock = 3, kLayerBlock = 4;
// Flush mode handed to TLZ77Decoder; each channel's stored data is decompressed in a single call.
constexpr int32_t kZlibFinish = 4;
// Stored bytes are at least 1/64 of a run-length or stored plane, and deflate packs at
// most about 1032 bytes into one.
constexpr uint64_t kMaxRunExpansion = 64;
constexpr uint64_t kMaxDeflateExpansion = 1100;

// Channel types as stored in the channel information; they index planes_, and ReadChannel passes
// over any type above kBlue.
enum Plane { kComposite = 0, kRed = 1, kGreen = 2, kBlue = 3 };

// Compares the first 25 bytes with the signature, without its terminating NUL, ignoring letter
// case; the caller must supply at least that many bytes.
bool SignatureMatches(const uint8_t* bytes) {
    for (size_t i = 0; i + 1 < sizeof(kSignature); ++i)
        if (std::tolower(bytes[i]) != std::tolower(static_cast<unsigned char>(kSignature[i]))) return false;
    return true;
}

// Maps the attributes' compression code to the reader's kinds; codes above 3 become Unknown, which
// ReadChannel refuses.
CompressionKind CodingOf(uint16_t compression) {
    switch (compression) {
        case 0:
            return CompressionKind::None;
        case 1:
            return CompressionKind::RLE;
        case 2:
            return CompressionKind::LZ77;
        case 3:
            return CompressionKind::JPEG;
        default:
            return CompressionKind::Unknown;
    }
}

}  // namespace

// The marker, whose first byte DecodeImage tests against '~', the id, the data length and the
// position where the data starts, so End() is where the next block begins.
struct TPSPGraphic::BlockHeader {
    uint8_t Marker[4] = {};
    uint16_t Id = 0;
    uint32_t Length = 0;
    int64_t DataStart = 0;
    int64_t End() const { return DataStart + Length; }
};

// The same two tests ReadHeader makes, so files older than major version 3 are never claimed.
bool TPSPGraphic::ProbeContent(TStream& stream) {
    uint8_t header[kHeaderSize];
    if (!ReadProbeBytes(stream, header, kHeaderSize)) return false;
    return SignatureMatches(header) && LE16(&header[32]) >= 3;
}

// The layout depends on FormatVersion, so ReadHeader must have set it first; leaves the stream at
// the block's data.
bool TPSPGraphic::ReadBlockHeader(TStream& stream, BlockHeader& header) {
    // At or past the stream's end there is no further block; this ends the block loops of
    // DecodeImage and ReadLayerBank.
    if (stream.Position() >= stream.Size()) return false;
    stream.ReadBuffer(header.Marker, 4);
    header.Id = ReadLE16(stream);
    if (Properties.FormatVersion == 3) ReadLE32(stream);  // length of the initial data
    header.Length = ReadLE32(stream);
    header.DataStart = stream.Position();
    return true;
}

std::string_view TPSPGraphic::FormatName() const { return kFormatName; }

bool TPSPGraphic::ReadHeader(TStream& stream, uint32_t) {
    uint8_t header[kHeaderSize];
    stream.ReadBuffer(header, kHeaderSize);
    const uint16_t major = LE16(&header[32]);
    if (!SignatureMatches(header) || major < 3) return false;
    Properties.FormatVersion = major;
    BlockHeader block;
    if (!ReadBlockHeader(stream, block)) return false;
    if (major > 3) ReadLE32(stream);  // chunk length
    uint8_t a[kAttributesSize];
    stream.ReadBuffer(a, kAttributesSize);
    Properties.ImageWidth = LE32(&a[0]);
    Properties.ImageHeight = LE32(&a[4]);
    double resolution;
    std::memcpy(&resolution, &a[8], sizeof resolution);  // little-endian IEEE double
    // Unit code 2 means pixels per centimetre; 118.11 per centimetre becomes about 300 dpi.
    if (a[16] == 2) resolution *= 2.54;  // per centimetre
    Properties.DpiX = Properties.DpiY = float(resolution);
    Properties.Coding = CodingOf(LE16(&a[17]));
    const uint16_t depth = LE16(&a[19]);
    // 24 bits is three 8-bit planes; any other depth is one sample of that many bits, refused
    // later by DecodeImage unless it is 1, 4 or 8.
    if (depth == 24) {
        Properties.SampleBits = 8;
        Properties.SampleCount = 3;
        Properties.Model = ColorModel::RGB;
    } else {
        Properties.SampleBits = uint8_t(std::min<uint16_t>(depth, 255));
        Properties.SampleCount = 1;
        // A nonzero grey flag makes a grey picture; otherwise the single sample indexes the
        // palette.
        Properties.Model = a[27] ? ColorModel::Gray : ColorModel::Indexed;
    }
    Properties.PixelBits = uint8_t(Properties.SampleBits * Properties.SampleCount);
    return true;
}

void TPSPGraphic::DecodeImage(TStream& stream) {
    // Planes of an earlier decode are dropped and layerRead_ reset, so each decode starts afresh.
    for (auto& plane : planes_) plane = {};
    layerRead_ = false;
    // ReadHeader left the stream inside the attributes block; its header is read again to find the
    // block's end.
    stream.SetPosition(int64_t(StartPosition) + kHeaderSize);
    EnterPhase(readertext::Preparing);
    BlockHeader first;
    ReadBlockHeader(stream, first);
    stream.SetPosition(first.End());

    const uint32_t width = Properties.ImageWidth, bits = Properties.PixelBits;
    switch (bits) {
        case 1:
            // rowLength_ is the bytes of one row of one plane: eight pixels to a byte, so width 10
            // gives 2.
            rowLength_ = (width + 7) / 8;
            break;
        case 4:
            // Width 5 gives 3 bytes; an even width also gets one byte more than it needs, so width
            // 4 gives 3.
            rowLength_ = width / 2 + 1;
            break;
        case 8:
        // For 24 bits each plane holds one 8-bit sample per pixel, so a plane row is width bytes.
        case 24:
            rowLength_ = width;
            break;
        default:
            RaiseImageErrorFmt(readertext::InvalidColorFormat, kFormatName);
    }
    Converter.SourceFlags = {};
    Converter.SetSourceBits(Properties.SampleBits);
    Converter.SetTargetBits(Properties.SampleBits);
    Converter.SetSourceSamples(Properties.SampleCount);
    Converter.SetTargetSamples(Properties.SampleCount);
    Converter.SetSourceModel(Properties.Model);
    // RGB planes are written in the bitmap's BGR order; grey and indexed pictures keep their
    // model.
    Converter.SetTargetModel(Properties.Model == ColorModel::RGB ? ColorModel::BGR : Properties.Model);
    SetPixelFormat(Converter.PixelFormatFor(1));

    // The size the header asks for is bounded by what the remaining bytes can give at the
    // compression's highest expansion, so a short file is refused before the bitmap is sized.
    const uint64_t expansion = Properties.Coding == CompressionKind::LZ77 ? kMaxDeflateExpansion : kMaxRunExpansion;
    CheckDecodedSize(uint64_t(rowLength_) * Properties.ImageHeight * Properties.SampleCount,
                     uint64_t(BytesLeft(stream)), expansion, kFormatName);
    SetImageSize(width, Properties.ImageHeight);
    // Greyscale files need not carry a palette block; they are shown grey without one.
    if (Properties.Model == ColorModel::Gray) SetPaletteEntries(Converter.BuildGrayPalette(false));
    EndPhase();

    BlockHeader block;
    // Blocks follow until the stream ends or a marker not starting with '~' appears; the block's
    // length, not what was consumed, decides where the next one starts.
    while (ReadBlockHeader(stream, block) && block.Marker[0] == '~') {
        if (block.Id == kPaletteBlock)
            ReadPalette(stream);
        else if (block.Id == kLayerBankBlock && !layerRead_)
            ReadLayerBank(stream, block.End());
        stream.SetPosition(block.End());
    }
    // The planes are released after the transfer.
    for (auto& plane : planes_) plane = {};
}

void TPSPGraphic::ReadPalette(TStream& stream) {
    if (Properties.FormatVersion > 3) ReadLE32(stream);  // chunk length
    // The bitmap's colour table holds 256 entries; further entries are left unread.
    const uint32_t count = std::min<uint32_t>(ReadLE32(stream), 256);
    const std::vector<uint8_t> entries = ReadBytes(stream, uint64_t(count) * 4);
    SetPaletteEntries(Converter.BuildPalette({entries.data()}, RawPaletteFormat::Interleaved8Quad, count, true));
}

void TPSPGraphic::ReadLayerBank(TStream& stream, int64_t bankEnd) {
    BlockHeader layer;
    // Walks the layer blocks up to bankEnd; the first block that is not a layer ends the walk.
    while (stream.Position() < bankEnd && ReadBlockHeader(stream, layer)) {
        EnterPhase(readertext::LoadingData);
        if (layer.Id != kLayerBlock) return;
        uint8_t info[kLayerInfoSize];
        if (Properties.FormatVersion == 3) {
            stream.Seek(kLayerNameSize, SeekOrigin::Current);
            stream.ReadBuffer(info, kLayerInfoSize);
        } else {
            const int64_t chunkStart = stream.Position();
            const uint32_t chunkLength = ReadLE32(stream);
            // Later versions give a chunk length and a name length; the stream is then put at the
            // chunk's end, passing over any fields beyond the info read.
            stream.Seek(ReadLE16(stream), SeekOrigin::Current);  // the layer's name
            stream.ReadBuffer(info, kLayerInfoSize);
            stream.SetPosition(chunkStart + chunkLength);
        }
        const uint8_t type = info[0];
        // Type 0 is read in every version, type 1 only from version 4 on; the first usable layer
        // ends the bank.
        const bool usable = type == 0 || (Properties.FormatVersion > 3 && type == 1);
        if (usable) {
            ReadLayer(stream);
            return;
        }
        stream.SetPosition(layer.End());
    }
}

void TPSPGraphic::ReadLayer(TStream& stream) {
    const int64_t bitmapChunk = stream.Position();
    // Version 3 has no bitmap chunk length; later versions skip to the chunk's end after the two
    // counts.
    const uint32_t bitmapChunkLength = Properties.FormatVersion > 3 ? ReadLE32(stream) : 0;
    ReadLE16(stream);  // bitmap count
    const uint16_t channels = ReadLE16(stream);
    if (Properties.FormatVersion > 3) stream.SetPosition(bitmapChunk + bitmapChunkLength);
    // A fourth channel of a colour layer is its transparency: the bitmap takes it as alpha.
    if (channels > 3 && Properties.Model == ColorModel::RGB) {
        Converter.SetSourceModel(ColorModel::RGBA);
        Converter.SetSourceSamples(4);
        Converter.SetTargetModel(ColorModel::BGRA);
        Converter.SetTargetSamples(4);
        SetPixelFormat(BitmapPixelFormat::Bits32);
        // The pixel format changed, so the bitmap is sized again for it.
        SetImageSize(Properties.ImageWidth, Properties.ImageHeight);
    }
    const uint64_t planeSize = uint64_t(rowLength_) * Properties.ImageHeight;
    // Each plane is zero-filled to one full picture, so a channel that is missing or decodes short
    // leaves zeros.
    for (auto& plane : planes_) plane.assign(planeSize, 0);
    // Channels are read in file order into the plane of their type, so a later channel of the same
    // type is decoded over the earlier one.
    for (uint16_t c = 0; c < channels; ++c) ReadChannel(stream);
    layerRead_ = true;
    EnterPhase(readertext::Transfering);
    TransferRows();
    EndPhase();
}

void TPSPGraphic::ReadChannel(TStream& stream) {
    BlockHeader block;
    // A channel the layer announces but the stream lacks is a read error.
    if (!ReadBlockHeader(stream, block)) throw EReadError(kStreamReadError);
    if (Properties.FormatVersion > 3) ReadLE32(stream);  // chunk length
    uint8_t info[kChannelInfoSize];
    stream.ReadBuffer(info, kChannelInfoSize);
    const uint32_t storedLength = LE32(&info[0]);
    const uint32_t unpackedLength = LE32(&info[4]);
    const uint16_t channelType = LE16(&info[10]);
    // Channels of a type not known here are passed over by their block's length.
    if (channelType > kBlue) {
        stream.SetPosition(block.End());
        return;
    }
    std::vector<uint8_t>& plane = planes_[channelType];
    // Output stops at the smaller of the plane and the declared unpacked length: a 1000-byte plane
    // with 1200 declared takes 1000.
    const uint64_t room = std::min<uint64_t>(plane.size(), unpackedLength);
    switch (Properties.Coding) {
        case CompressionKind::None: {
            const std::vector<uint8_t> stored = ReadBytes(stream, storedLength);
            // Stored data is copied up to room; a shorter channel leaves the rest of the plane
            // zero.
            std::copy_n(stored.begin(), std::min<uint64_t>(stored.size(), room), plane.begin());
            break;
        }
        case CompressionKind::RLE: {
            const std::vector<uint8_t> stored = ReadBytes(stream, storedLength);
            TPSPRLEDecoder decoder;
            TSourcePos source(stored.data(), stored.size());
            TDestPos dest(plane.data(), room);
            // Both lengths are capped to the int32 range the decoder takes.
            decoder.Decompress(source, dest, int32_t(std::min<size_t>(stored.size(), INT32_MAX)), int32_t(room));
            break;
        }
        case CompressionKind::LZ77: {
            const std::vector<uint8_t> stored = ReadBytes(stream, storedLength);
            TLZ77Decoder decoder(kZlibFinish, false);
            decoder.BeginDecompress();
            // The guard ends decompression when the case is left, even when Decompress throws; an
            // exception from EndDecompress is swallowed because a destructor must not throw, least
            // of all while unwinding.
            struct TEnd {
                TLZ77Decoder& decoder;
                ~TEnd() {
                    try {
                        decoder.EndDecompress();
                    } catch (...) {}
                }
            } end{decoder};
            TSourcePos source(stored.data(), stored.size());
            TDestPos dest(plane.data(), room);
            decoder.Decompress(source, dest, int32_t(std::min<size_t>(stored.size(), INT32_MAX)), int32_t(room));
            break;
        }
        default:
            // JPEG and unknown compression codes are refused.
            RaiseImageErrorFmt(readertext::FeatureNotSupported, readertext::CompressionSchemeIs, kFormatName);
    }
    // The block's length, not the bytes consumed, decides where the next channel starts.
    stream.SetPosition(block.End());
}

void TPSPGraphic::TransferRows() {
    const uint32_t width = Properties.ImageWidth, height = Properties.ImageHeight;
    // Grey and indexed pictures use the composite plane alone; colour pictures pass red, green,
    // blue and the composite plane as a fourth source, which the RGBA setting of ReadLayer takes
    // as alpha.
    const bool single = Converter.TargetModel() == ColorModel::Indexed || Converter.TargetModel() == ColorModel::Gray;
    for (uint32_t y = 0; y < height; ++y) {
        // All planes share rowLength_, so one offset finds row y in each.
        const uint64_t offset = uint64_t(y) * rowLength_;
        if (single) {
            Converter.ConvertPixels(planes_[kComposite].data() + offset, ScanLine(int(y)), width);
        } else {
            Converter.ConvertPixels({planes_[kRed].data() + offset, planes_[kGreen].data() + offset,
                                     planes_[kBlue].data() + offset, planes_[kComposite].data() + offset},
                                    ScanLine(int(y)), width);
        }
        ReportProgress(TProgressStage::psRunning, RowPercent(y, height), true, ProgressArea, "");
        AdvanceProgressArea();
    }
}

}  // namespace tilvorn
