/*
 * Reads RLA and RPF pictures with red, green and blue channels and an optional matte into 8-bit
 * BGR or BGRA scanlines. ProbeContent and ReadHeader both work on the fixed 740-byte header, and
 * ReadHeader also keeps the channel counts and the matte width in members for DecodeImage.
 * DecodeImage reads a table of one offset per row from where the header ended, so ReadHeader must
 * run first. For each row it seeks to that row's offset, decodes every channel on its own with
 * TRLADecoder, narrows the samples to bytes and hands the planes to the converter.
 */
#include "formats/RLAImage.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string>

#include "formats/FormatBytes.h"
#include "readers/ReaderCodecs.h"

namespace tilvorn {

using namespace formats;

namespace {

constexpr const char* kFormatName = "RLA";
constexpr int kHeaderSize = 740;
constexpr uint16_t kRevision = 0xFFFE;
constexpr int kGammaOffset = 28, kGammaSize = 16;
constexpr int kChannelTypeOffset = 580, kChannelTypeSize = 32;
constexpr int kChannelBitsOffset = 658;
constexpr int kMatteBitsOffset = 662;
constexpr uint32_t kColourPlanes = 3;
// A run gives at most 128 bytes for two stored bytes.
constexpr uint64_t kMaxRunExpansion = 64;

// Header fields such as the picture bounds are signed, so they may be negative.
int16_t S16(const uint8_t* p) { return int16_t(BE16(p)); }

std::string Text(const uint8_t* p, size_t size) {
    std::string text(reinterpret_cast<const char*>(p), size);
    // The text stops at the first NUL; a field with no NUL keeps all of its bytes.
    text.resize(text.find('\0') == std::string::npos ? size : text.find('\0'));
    return text;
}

// Only the first argument is lowered, so the second must be given in lower case, as every caller
// here does.
bool SameIgnoringCase(const std::string& a, const char* b) {
    const std::string other(b);
    if (a.size() != other.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != other[i]) return false;
    return true;
}

/// The gamma text as a decimal number (blanks around it allowed); 1.0 when it is not one.
/// A gamma of 0 or below names no gamma at all.
float ParseGamma(const std::string& text) {
    // Only spaces are trimmed. For example, " 2.2 " gives 2.2, while "2.2x" leaves characters
    // after the number and gives 1.0.
    const size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    if (first == std::string::npos) return 1.0f;
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    float value = 0;
    const auto [rest, error] = std::from_chars(begin, end, value);
    // The negated comparison also catches a parsed NaN, which then gives 1.0 as well.
    if (error != std::errc() || rest != end || !(value > 0)) return 1.0f;
    return value;
}

/// Bytes a sample of the given bits takes in a decoded channel.
uint32_t SampleBytes(uint32_t bits) { return (bits + 7) / 8; }

/// Channels wider than 8 bits are stored as byte planes, most significant first: the
/// samples are put together and scaled to 8 bits.
void ReduceToBytes(const std::vector<uint8_t>& decoded, uint32_t width, uint32_t bits, uint8_t* target) {
    const uint32_t bytes = SampleBytes(bits);
    if (bytes == 1) {
        std::copy_n(decoded.begin(), width, target);
        return;
    }
    // For 10 bits the top value is 1023, so 1023 maps to 255 and 512 to 127. Larger values are
    // first clamped to the top value.
    const uint64_t high = (uint64_t(1) << bits) - 1;
    for (uint32_t x = 0; x < width; ++x) {
        uint64_t value = 0;
        // Byte b of sample x lies in plane b, at b × width + x.
        for (uint32_t b = 0; b < bytes; ++b) value = (value << 8) | decoded[uint64_t(b) * width + x];
        target[x] = uint8_t(std::min(value, high) * 255 / high);
    }
}

}  // namespace

bool TRLAGraphic::ProbeContent(TStream& stream) {
    std::vector<uint8_t> header(kHeaderSize);
    if (!ReadProbeBytes(stream, header.data(), kHeaderSize)) return false;
    const std::string type = Text(&header[kChannelTypeOffset], kChannelTypeSize);
    // The 16-bit field at byte 26 is the revision, and 0xFFFE marks the format.
    return BE16(&header[26]) == kRevision && (SameIgnoringCase(type, "rgb") || SameIgnoringCase(type, "xyz"));
}

std::string_view TRLAGraphic::FormatName() const { return kFormatName; }

bool TRLAGraphic::ReadHeader(TStream& stream, uint32_t) {
    std::vector<uint8_t> header(kHeaderSize);
    stream.ReadBuffer(header.data(), kHeaderSize);
    // The bounds are inclusive. For example, left 0 and right 639 give a width of 640, and a right
    // below the left gives a width of 0.
    const int32_t left = S16(&header[8]), right = S16(&header[10]);
    const int32_t bottom = S16(&header[12]), top = S16(&header[14]);
    Properties.ImageWidth = uint32_t(std::max(0, right - left + 1));
    // The height is counted whichever way the rows run. For example, bottom 0 and top 479 give 480
    // rows and a bottom-up store.
    Properties.ImageHeight = uint32_t(std::abs(bottom - top) + 1);
    Properties.StoredBottomUp = bottom < top;
    colourChannels_ = BE16(&header[20]);
    matteChannels_ = BE16(&header[22]);
    Properties.FormatVersion = BE16(&header[26]);
    // A matte is counted as a sample only when there is exactly one matte channel.
    Properties.SampleCount = uint8_t(std::min<uint32_t>(colourChannels_ + (matteChannels_ == 1 ? 1 : 0), 255));
    Properties.Gamma = ParseGamma(Text(&header[kGammaOffset], kGammaSize));
    Properties.SampleBits = uint8_t(std::min<uint16_t>(BE16(&header[kChannelBitsOffset]), 255));
    matteBits_ = BE16(&header[kMatteBitsOffset]);
    Properties.PixelBits = uint8_t(Properties.SampleBits * Properties.SampleCount);
    Properties.Flags.Include(ImageFlag::BigEndian);
    Properties.Coding = CompressionKind::RLE;
    const std::string type = Text(&header[kChannelTypeOffset], kChannelTypeSize);
    // An XYZ file answers false only after its properties are filled. Any other type keeps the
    // model as it was.
    if (SameIgnoringCase(type, "xyz")) return false;
    if (SameIgnoringCase(type, "rgb")) Properties.Model = matteChannels_ >= 1 ? ColorModel::RGBA : ColorModel::RGB;
    return true;
}

void TRLAGraphic::DecodeImage(TStream& stream) {
    EnterPhase(readertext::Transfering);

    const uint32_t bits = Properties.SampleBits;
    // A matte width outside 1 to 16 falls back to the colour channels' width.
    const uint32_t matteBits = matteBits_ >= 1 && matteBits_ <= 16 ? matteBits_ : bits;
    // Channels are decoded here and reduced to 8 bits before they reach the converter.
    if (bits < 1 || bits > 16) RaiseImageErrorFmt(readertext::InvalidColorFormat, kFormatName);
    const bool alpha = Properties.Model == ColorModel::RGBA;
    const uint8_t samples = alpha ? 4 : 3;
    Converter.SetSourceSamples(samples);
    Converter.SetTargetSamples(samples);
    // Samples reach the converter as bytes, because ReduceToBytes has already narrowed them.
    Converter.SetSourceBits(8);
    Converter.SetTargetBits(8);
    Converter.SetSourceModel(Properties.Model);
    Converter.SetTargetModel(alpha ? ColorModel::BGRA : ColorModel::BGR);
    const BitmapPixelFormat format = Converter.PixelFormatFor(1);
    if (Properties.Gamma != 1.0f) {
        Converter.ConfigureGamma(Properties.Gamma, 2.2f);
        Converter.TargetFlags.Include(ConversionFlag::GammaCorrect);
        Properties.Flags.Include(ImageFlag::GammaInUse);
    }

    const uint32_t width = Properties.ImageWidth, height = Properties.ImageHeight;
    // The table holds one big-endian 32-bit offset per row, counted from StartPosition.
    const std::vector<uint8_t> table = ReadBytes(stream, uint64_t(height) * 4);
    // The decoded size is weighed against the bytes left, allowing a run expansion of 64, before
    // the bitmap is sized.
    CheckDecodedSize(uint64_t(width) * height * samples, uint64_t(BytesLeft(stream)), kMaxRunExpansion, kFormatName);
    SetPixelFormat(format);
    SetImageSize(width, height);

    TRLADecoder decoder;
    std::array<std::vector<uint8_t>, 4> channels;
    for (auto& channel : channels) channel.assign(width, 0);
    std::vector<uint8_t> decoded, packed;
    // Each channel is a big-endian 16-bit byte count followed by its coded bytes. Those bytes are
    // read even for a channel that is not shown, so the stream moves past it.
    auto readChannel = [&](uint32_t channelBits, uint8_t* target) {
        packed = ReadBytes(stream, ReadBE16(stream));
        if (!target) return;  // a channel this reader does not show
        decoded.assign(uint64_t(width) * SampleBytes(channelBits), 0);
        TSourcePos source(packed.data(), packed.size());
        TDestPos dest(decoded.data(), decoded.size());
        decoder.Decompress(source, dest, int32_t(packed.size()), int32_t(width));
        ReduceToBytes(decoded, width, channelBits, target);
    };

    for (uint32_t i = 0; i < height; ++i) {
        stream.SetPosition(int64_t(StartPosition) + BE32(&table[uint64_t(i) * 4]));
        // Bottom-up files put file row i at bitmap row height − 1 − i.
        const uint32_t y = Properties.StoredBottomUp ? height - 1 - i : i;
        // The planes are cleared for each row, so a colour channel the file lacks shows 0.
        for (auto& channel : channels) std::fill(channel.begin(), channel.end(), 0);
        for (uint32_t c = 0; c < colourChannels_; ++c)
            readChannel(bits, c < kColourPlanes ? channels[c].data() : nullptr);
        if (alpha) readChannel(matteBits, channels[3].data());
        Converter.ConvertPixels({channels[0].data(), channels[1].data(), channels[2].data(), channels[3].data()},
                                ScanLine(int(y)), width);
        ReportProgress(TProgressStage::psRunning, RowPercent(i, height), true, ProgressArea, "");
        AdvanceProgressArea();
    }
}

}  // namespace tilvorn
