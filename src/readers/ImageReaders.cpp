/*
 * Keeps a registry that maps file extensions to reader classes, and provides the base that every
 * picture reader runs on. A class value carries a name, a parent link, a probe and a factory. Each
 * extension entry points at a class entry, which counts how many extensions use it and is freed
 * when that count reaches zero. Finding a class by content probes the registered reader classes;
 * reading a picture clears the old pixels, reads the header through ReadHeader, then decodes
 * through DecodeImage inside a progress phase. The file also holds byte swapping, predictor
 * undoing and plane upsampling helpers, plus text names used to print image properties.
 */
#include "readers/ImageReaders.h"

#include <algorithm>
#include <cstring>

#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/PictureMemory.h"
#include "core/StreamPosition.h"

namespace tilvorn {

namespace {

// Folds only ASCII capitals, so "JPG" equals "jpg". Bytes of 128 and above must match exactly.
bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
        if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// --- class values ---------------------------------------------------------------------------

bool TGraphicClass::InheritsFrom(const TGraphicClass& ancestor) const {
    // The walk starts at the class itself, so every class counts as inheriting from itself.
    for (const TGraphicClass* c = this; c; c = c->parent_)
        if (c == &ancestor) return true;
    return false;
}

bool TGraphicClass::IsReaderClass() const { return InheritsFrom(TReaderGraphic::Class()); }

bool TGraphicClass::ProbeStream(TStream& stream) const {
    if (!probe_) return false;
    TKeepPosition keep(stream);  // every class sees the position the caller had
    return probe_(stream);
}

bool TGraphicClass::ProbeFile(const std::string& fileName) const {
    TFileStream file(fileName, FileMode::OpenRead);
    return ProbeStream(file);
}

// A class without a factory, such as the four below, raises instead of returning null.
std::unique_ptr<TReaderGraphic> TGraphicClass::Create() const {
    if (!create_) throw EInvalidGraphicOperation(Format("Cannot create an instance of %s", std::string(name_)));
    return create_();
}

// These classes have no parent, probe or factory. IsReaderClass() is false for them, so
// ClassForStream skips them and Create() raises.
const TGraphicClass& BitmapGraphicClass() {
    static const TGraphicClass value("TBitmap", nullptr, nullptr, nullptr);
    return value;
}
const TGraphicClass& IconGraphicClass() {
    static const TGraphicClass value("TIcon", nullptr, nullptr, nullptr);
    return value;
}
const TGraphicClass& MetafileGraphicClass() {
    static const TGraphicClass value("TMetafile", nullptr, nullptr, nullptr);
    return value;
}
const TGraphicClass& JPEGImageClass() {
    static const TGraphicClass value("TJPEGImage", nullptr, nullptr, nullptr);
    return value;
}

// --- the registry -----------------------------------------------------------------------------

TFormatRegistry::~TFormatRegistry() { RemoveAll(); }

// An empty extension never matches; otherwise the first entry that matches case-insensitively
// wins.
int TFormatRegistry::IndexOfExtension(std::string_view extension) const {
    if (extension.empty()) return -1;
    for (size_t i = 0; i < extensionList_.size(); ++i)
        if (SameTextAscii(extensionList_[i]->ExtensionText, extension)) return int(i);
    return -1;
}

int TFormatRegistry::IndexOfClass(const TGraphicClass& graphicClass) const {
    for (size_t i = 0; i < classList_.size(); ++i)
        if (classList_[i]->ReaderClass == &graphicClass) return int(i);
    return -1;
}

// Reuses the class entry of graphicClass or makes a new one. Only a non-empty commonText
// overwrites the class text. Each call adds one use, and callers must take that use back when the
// extension leaves.
TClassEntry& TFormatRegistry::Attach(TExtensionEntry& entry, std::string_view commonText,
                                     const TGraphicClass& graphicClass) {
    const int c = IndexOfClass(graphicClass);
    TClassEntry* owner;
    if (c == -1) {
        classList_.push_back(std::make_unique<TClassEntry>());
        owner = classList_.back().get();
        owner->ReaderClass = &graphicClass;
    } else {
        owner = classList_[c].get();
    }
    if (!commonText.empty()) owner->ClassText = std::string(commonText);
    ++owner->UseCount;
    entry.OwnerEntry = owner;
    return *owner;
}

// Erasing the owning unique_ptr frees the entry, so no extension entry may still point at it.
void TFormatRegistry::DisposeClassEntry(TClassEntry* entry) {
    // The platform keeps no list of picture formats to withdraw the class from.
    std::erase_if(classList_, [entry](const std::unique_ptr<TClassEntry>& e) { return e.get() == entry; });
}

// An empty extension is ignored. If ".jpg" belongs to A and ".JPG" is added for B with replace
// set, the same entry moves to B and A loses a use, being disposed at zero. Replacing with the
// same class changes nothing, and a replaced entry keeps its old individual text and kinds.
void TFormatRegistry::AddFormat(std::string_view extension, std::string_view commonText,
                                std::string_view individualText, FormatKinds kinds, bool replace,
                                const TGraphicClass& graphicClass) {
    if (extension.empty()) return;
    const int x = IndexOfExtension(extension);
    if (x == -1) {
        auto entry = std::make_unique<TExtensionEntry>();
        entry->ExtensionText = std::string(extension);
        entry->IndividualText = std::string(individualText);
        entry->Kinds = kinds;
        extensionList_.push_back(std::move(entry));
        Attach(*extensionList_.back(), commonText, graphicClass);
    } else if (!replace) {
        RaiseImageErrorFmt(readertext::RegisteredTwice, std::string(extension));
    } else {
        TExtensionEntry& entry = *extensionList_[x];
        TClassEntry* old = entry.OwnerEntry;
        if (old->ReaderClass != &graphicClass) {
            Attach(entry, commonText, graphicClass);
            if (--old->UseCount == 0) DisposeClassEntry(old);
        }
    }
    // Mirroring into the platform's list of picture formats: this platform has none.
}

// With an extension, only that entry is removed, whatever the class. Without one, every extension
// of the class is erased from the back, so erasing never shifts an index still to be visited. The
// loop stops once the count reaches zero, and the class entry is then disposed.
void TFormatRegistry::RemoveFormat(std::string_view extension, const TGraphicClass& graphicClass) {
    if (!extension.empty()) {
        const int x = IndexOfExtension(extension);
        if (x == -1) return;
        TClassEntry* owner = extensionList_[x]->OwnerEntry;
        if (--owner->UseCount == 0) DisposeClassEntry(owner);
        extensionList_.erase(extensionList_.begin() + x);
        return;
    }
    const int c = IndexOfClass(graphicClass);
    if (c == -1) return;  // nothing registered for the class: nothing to remove
    TClassEntry* owner = classList_[c].get();
    for (size_t i = extensionList_.size(); i-- > 0 && owner->UseCount > 0;) {
        if (extensionList_[i]->OwnerEntry != owner) continue;
        --owner->UseCount;
        extensionList_.erase(extensionList_.begin() + i);
    }
    DisposeClassEntry(owner);
}

// The first pass probes classes that look for a signature, the second those that probe without
// one, so a signature match wins over a lenient probe. Within a pass, class entries are tried in
// registration order.
const TGraphicClass* TFormatRegistry::ClassForStream(TStream& stream) const {
    for (const bool withoutSignature : {false, true})
        for (const auto& entry : classList_) {
            const TGraphicClass& c = *entry->ReaderClass;
            if (!c.IsReaderClass() || c.ProbesWithoutSignature() != withoutSignature) continue;
            if (c.ProbeStream(stream)) return &c;
        }
    return nullptr;
}

const TGraphicClass* TFormatRegistry::ClassForFile(const std::string& fileName) const {
    TFileStream file(fileName, FileMode::OpenRead);
    return ClassForStream(file);
}

const TGraphicClass* TFormatRegistry::ClassForExtension(std::string_view extension) const {
    const int x = IndexOfExtension(extension);
    return x == -1 ? nullptr : extensionList_[x]->OwnerEntry->ReaderClass;
}

// Names are compared exactly, unlike extensions.
const TGraphicClass* TFormatRegistry::ClassNamed(std::string_view className) const {
    for (const auto& entry : classList_)
        if (entry->ReaderClass->Name() == className) return entry->ReaderClass;
    return nullptr;
}

// Extensions go first because they point into the class entries.
void TFormatRegistry::RemoveAll() {
    extensionList_.clear();
    classList_.clear();
}

// Created on first use and shared by every caller.
TFormatRegistry& GlobalFormatRegistry() {
    static TFormatRegistry registry;
    return registry;
}

// --- registration tables -------------------------------------------------------------------

void RegisterFormats(TFormatRegistry& registry, std::span<const TRegistrationRow> rows) {
    // Rows are added without replacing, so a duplicate raises partway through and the earlier rows
    // stay registered.
    for (const TRegistrationRow& row : rows)
        registry.AddFormat(row.Extension, row.CommonText, row.IndividualText, row.Kinds, false, *row.GraphicClass);
}

void UnregisterFormats(TFormatRegistry& registry, std::span<const TWithdrawalStep> steps) {
    for (const TWithdrawalStep& step : steps) registry.RemoveFormat(step.Extension, *step.GraphicClass);
}

// --- shared routines -------------------------------------------------------------------------

void RaiseImageError(const std::string& text) { throw EInvalidGraphic(text); }

void RaiseCompressionError(const std::string& text) { throw EReaderCodecs(text); }

// count is the number of 16-bit values swapped in place, so the buffer needs 2*count bytes;
// SwapLongs below needs 4*count.
void SwapWords(void* data, uint32_t count) {
    auto* p = static_cast<uint8_t*>(data);
    for (uint32_t i = 0; i < count; ++i, p += 2) std::swap(p[0], p[1]);
}

void SwapLongs(void* data, uint32_t count) {
    auto* p = static_cast<uint8_t*>(data);
    for (uint32_t i = 0; i < count; ++i, p += 4) {
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
}

// Reverses the byte order, e.g. 0x11223344 becomes 0x44332211.
uint32_t SwapLong(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// Each byte gains the byte one pixel to its left, working forward so every sum uses an already
// restored neighbour, with wrap modulo 256. count is the number of pixels after the first, so the
// row holds bytesPerPixel*(count+1) bytes. With one byte per pixel, {10,5,3} and a count of 2 give
// {10,15,18}.
void UndoDifferencing(uint8_t* row, uint32_t bytesPerPixel, uint32_t count) {
    const size_t n = size_t(bytesPerPixel) * count;
    for (size_t i = 0; i < n; ++i) row[i + bytesPerPixel] = uint8_t(row[i + bytesPerPixel] + row[i]);
}
void UndoDifferencing1(uint8_t* row, uint32_t count) { UndoDifferencing(row, 1, count); }
void UndoDifferencing3(uint8_t* row, uint32_t count) { UndoDifferencing(row, 3, count); }
void UndoDifferencing4(uint8_t* row, uint32_t count) { UndoDifferencing(row, 4, count); }

// Doubles a width-by-height plane in place to 2w by 2h, with rows stride bytes apart. The buffer
// must hold 2*height rows, and planes narrower or lower than 2, or with a stride below 2*width,
// are left untouched.
void UpsamplePlane(uint32_t width, uint32_t height, uint32_t stride, uint8_t* pixels) {
    if (width < 2 || height < 2 || stride < 2 * width) return;
    auto row = [&](uint32_t y) { return pixels + size_t(y) * stride; };
    // Widen each row into row 2y, bottom row first so no source row is overwritten unread.
    for (uint32_t y = height; y-- > 0;) {
        const uint8_t* s = row(y);
        uint8_t* d = row(2 * y);
        d[2 * width - 1] = s[width - 1];
        d[2 * width - 2] = s[width - 1];
        // Even columns copy the source and odd columns average their two neighbours, rounding half
        // up; {10,20} becomes {10,15,20,20}. Going right to left keeps row 0, whose source and
        // target are the same row, from overwriting a sample before it is read.
        for (uint32_t x = width - 1; x-- > 0;) {
            const uint8_t left = s[x], right = s[x + 1];
            d[2 * x + 1] = uint8_t((left + right + 1) / 2);
            d[2 * x] = left;
        }
    }
    // Fill the odd rows between two widened rows.
    for (uint32_t r = 0; r + 1 < height; ++r) {
        const uint8_t* a = row(2 * r);
        const uint8_t* b = row(2 * r + 2);
        uint8_t* o = row(2 * r + 1);
        for (uint32_t x = 0; x + 1 < width; ++x) {
            o[2 * x] = uint8_t((a[2 * x] + b[2 * x] + 1) / 2);
            o[2 * x + 1] = uint8_t((a[2 * x] + a[2 * x + 2] + b[2 * x] + b[2 * x + 2] + 2) / 4);
        }
        o[2 * width - 2] = uint8_t((a[2 * width - 2] + b[2 * width - 2] + 1) / 2);
        o[2 * width - 1] = uint8_t((a[2 * width - 1] + b[2 * width - 1] + 1) / 2);
    }
    // The last row has no row below it, so it repeats the row above.
    std::memcpy(row(2 * height - 1), row(2 * height - 2), 2 * size_t(width));
}

// --- readable names ----------------------------------------------------------------------------

std::string_view ColorModelName(ColorModel model) {
    static constexpr std::string_view names[] = {"Unknown", "Indexed", "Gray", "GrayAlpha", "RGB",   "RGBA",    "BGR",
                                                 "BGRA",    "CMY",     "CMYK", "CIELab",    "YCbCr", "PhotoYCC"};
    const size_t i = size_t(model);
    // Values beyond the table give "?", here and in the two functions below.
    return i < std::size(names) ? names[i] : "?";
}

std::string_view CompressionKindName(CompressionKind kind) {
    static constexpr std::string_view names[] = {
        "Unknown", "None",  "RLE",       "PackBits", "LZW",         "Fax3", "FaxRLE",    "Fax4",
        "FaxRLEW", "LZ77",  "JPEG",      "OldJPEG",  "ThunderScan", "NeXT", "IT8CTPAD",  "IT8LW",
        "IT8MP",   "IT8BL", "PixarFilm", "PixarLog", "DCS",         "JBIG", "PCDHuffman"};
    const size_t i = size_t(kind);
    return i < std::size(names) ? names[i] : "?";
}

std::string_view BitmapPixelFormatName(BitmapPixelFormat format) {
    static constexpr std::string_view names[] = {"Device", "Bits1",  "Bits4",  "Bits8", "Bits15",
                                                 "Bits16", "Bits24", "Bits32", "Custom"};
    const size_t i = size_t(format);
    return i < std::size(names) ? names[i] : "?";
}

std::string_view OrientationName(uint8_t orientation) {
    // exiftool's names of the eight codes.
    static constexpr std::string_view names[] = {"Unknown",           "Horizontal (normal)",
                                                 "Mirror horizontal", "Rotate 180",
                                                 "Mirror vertical",   "Mirror horizontal and rotate 270 CW",
                                                 "Rotate 90 CW",      "Mirror horizontal and rotate 90 CW",
                                                 "Rotate 270 CW"};
    // Codes above 8 show as "Unknown", as 0 does.
    return orientation < std::size(names) ? names[orientation] : names[0];
}

// Lists the flags set, in table order and separated by commas. It gives an empty string when none
// is set, and flags not in the table are not shown.
std::string ImageFlagsText(ImageFlags flags) {
    static constexpr std::pair<ImageFlag, std::string_view> names[] = {{ImageFlag::Tiled, "Tiled"},
                                                                       {ImageFlag::BigEndian, "BigEndian"},
                                                                       {ImageFlag::MinIsWhite, "MinIsWhite"},
                                                                       {ImageFlag::ReversedBits, "ReversedBits"},
                                                                       {ImageFlag::GammaInUse, "GammaInUse"}};
    std::string text;
    for (const auto& [flag, name] : names) {
        if (!flags.Contains(flag)) continue;
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

namespace {

template <typename T>
std::string ListText(const std::vector<T>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        // Shows at most eight values followed by the count; ten values give "1, ..., 8, ... (10
        // values)".
        if (i == 8) return text + ", ... (" + std::to_string(values.size()) + " values)";
        if (i) text += ", ";
        text += std::to_string(unsigned(values[i]));
    }
    return text;
}

std::string FloatText(float value) {
    char buffer[32];
    // %g keeps six significant digits and drops trailing zeros, so 72 prints as "72".
    std::snprintf(buffer, sizeof buffer, "%g", double(value));
    return buffer;
}

}  // namespace

// Builds one "Name: value" line per property in a fixed order; the JPEG tables show only their
// byte count.
std::string DescribeProperties(const TImageProperties& p) {
    std::string text;
    auto line = [&](std::string_view name, const std::string& value) {
        text += name;
        text += ": ";
        text += value;
        text += '\n';
    };
    auto yesNo = [](bool b) { return std::string(b ? "yes" : "no"); };
    line("FormatVersion", std::to_string(p.FormatVersion));
    line("Flags", ImageFlagsText(p.Flags));
    line("ImageWidth", std::to_string(p.ImageWidth));
    line("ImageHeight", std::to_string(p.ImageHeight));
    line("Model", std::string(ColorModelName(p.Model)));
    line("SampleBits", std::to_string(p.SampleBits));
    line("SampleCount", std::to_string(p.SampleCount));
    line("PixelBits", std::to_string(p.PixelBits));
    line("Coding", std::string(CompressionKindName(p.Coding)));
    line("Gamma", FloatText(p.Gamma));
    line("DpiX", FloatText(p.DpiX));
    line("DpiY", FloatText(p.DpiY));
    line("IsInterlaced", yesNo(p.IsInterlaced));
    line("HasAlphaChannel", yesNo(p.HasAlphaChannel));
    line("FirstDirectory", std::to_string(p.FirstDirectory));
    line("PlaneLayout", std::to_string(p.PlaneLayout));
    line("RowCursor", std::to_string(p.RowCursor));
    line("TileW", std::to_string(p.TileW));
    line("TileH", std::to_string(p.TileH));
    line("LineBytes", std::to_string(p.LineBytes));
    line("StripRowCounts", ListText(p.StripRowCounts));
    line("ChromaSubsampling", ListText(p.ChromaSubsampling));
    line("JpegTableBytes", std::to_string(p.JpegTableBytes.size()) + " bytes");
    line("JpegColorSetting", std::to_string(p.JpegColorSetting));
    line("JpegTablesSetting", std::to_string(p.JpegTablesSetting));
    line("StripCursor", std::to_string(p.StripCursor));
    line("StripTotal", std::to_string(p.StripTotal));
    line("PredictorKind", std::to_string(p.PredictorKind));
    line("IsOverview", yesNo(p.IsOverview));
    line("Rotation", std::to_string(p.Rotation));
    line("Orientation",
         p.Orientation == 0 ? std::string("none given")
                            : std::to_string(p.Orientation) + " (" + std::string(OrientationName(p.Orientation)) + ")");
    line("SubImageCount", std::to_string(p.SubImageCount));
    line("StoredBottomUp", yesNo(p.StoredBottomUp));
    line("ChannelCount", std::to_string(p.ChannelCount));
    line("FilterKind", std::to_string(p.FilterKind));
    return text;
}

}  // namespace tilvorn

namespace tilvorn {

// --- the reader base ---------------------------------------------------------------------------

TReaderGraphic::TReaderGraphic() = default;
TReaderGraphic::~TReaderGraphic() = default;

const TGraphicClass& TReaderGraphic::Class() {
    // The base class value probes with ProbeStream, which always answers false, and has no
    // factory.
    static const TGraphicClass value("TReaderGraphic", nullptr, nullptr, &TReaderGraphic::ProbeStream);
    return value;
}

const TGraphicClass& TReaderGraphic::ClassType() const { return Class(); }

bool TReaderGraphic::ProbeStream(TStream&) { return false; }

// Properties are reset before each header read. The start position is kept as 32 bits for the
// decoder.
bool TReaderGraphic::ReadImageInfo(TStream& stream, uint32_t imageIndex) {
    Properties = TImageProperties{};
    StartPosition = uint32_t(stream.Position());
    return ReadHeader(stream, imageIndex);
}

void TReaderGraphic::ReadImage(TStream& stream) {
    ReleasePixels();
    if (!ReadImageInfo(stream, ImageToRead())) {
        // When the header is not recognised, a reader that refuses unknown headers raises; any
        // other returns with no pixels.
        if (RefusesUnknownHeader()) RaiseImageErrorFmt(readertext::InvalidImage, std::string(FormatName()));
        return;
    }
    // A one-row band spanning the width, moved down by AdvanceProgressArea as rows are decoded.
    ProgressArea = Rect(0, 0, int(Properties.ImageWidth), 1);
    // The phase the reader is in ends on every way out: with its notification here, or
    // quietly (TProgressPhase's destructor) when an error passes.
    struct TCloseOnError {
        std::unique_ptr<TProgressPhase>& phase;
        ~TCloseOnError() { phase.reset(); }
    } close{phase_};
    DecodeImage(stream);
    // Sends the phase's final notification and leaves phase_ empty, so the guard's reset then does
    // nothing.
    EndPhase();
}

void TReaderGraphic::ReadImageFile(const std::string& fileName) {
    TFileStream file(fileName, FileMode::OpenRead);
    ReadOpenedFile(file, fileName);
}

void TReaderGraphic::ReadOpenedFile(TStream& file, const std::string& fileName) {
    fileName_ = fileName;
    struct TForget {  // a later read of a stream alone must not take what lies beside this file
        std::string& name;
        ~TForget() { name.clear(); }
    } forget{fileName_};
    ReadImage(file);
}

// Closes any open phase, sending its ending, before the new phase sends its start.
void TReaderGraphic::EnterPhase(const std::string& message, uint8_t endPercent) {
    EndPhase();
    phase_ = std::make_unique<TProgressPhase>(*this, message, endPercent);
}

void TReaderGraphic::EndPhase() {
    if (!phase_) return;
    // phase_ is emptied before End runs, so it is already clear if the progress callback raises.
    // The moved phase's destructor then finds it closed.
    std::unique_ptr<TProgressPhase> ending = std::move(phase_);
    ending->End();
}

void TReaderGraphic::WriteImage(TStream& stream) { TDIB::SaveToStream(stream); }

// Reader metadata is copied only when the source is also a reader; the pixels come from
// TDIB::Assign in every case.
void TReaderGraphic::AssignFrom(const TGraphic* source) {
    if (const auto* reader = dynamic_cast<const TReaderGraphic*>(source)) {
        Properties = reader->Properties;
        Transparent = reader->Transparent;
        TransparentColor = reader->TransparentColor;
    }
    TDIB::Assign(source);
}

void TReaderGraphic::LoadFromStream(TStream& stream) { ReadImage(stream); }

void TReaderGraphic::ReportProgress(TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& r,
                                    const std::string& msg) {
    Progress(stage, percentDone, redrawNow, r, msg);
}

void TReaderGraphic::ReleasePixels() {
    Clear();
    Transparent = false;
    TransparentColor = 0;
    PaletteAlpha.clear();
}

// 15-bit pixels are stored in 16 bits. Device, Custom and any other value give 0, which
// SetPixelFormat rejects.
int BitCountOf(BitmapPixelFormat format) {
    switch (format) {
        case BitmapPixelFormat::Bits1:
            return 1;
        case BitmapPixelFormat::Bits4:
            return 4;
        case BitmapPixelFormat::Bits8:
            return 8;
        case BitmapPixelFormat::Bits15:
        case BitmapPixelFormat::Bits16:
            return 16;
        case BitmapPixelFormat::Bits24:
            return 24;
        case BitmapPixelFormat::Bits32:
            return 32;
        default:
            return 0;
    }
}

// Bits15 maps to pf555, Bits16 to pf565, and every other accepted format to pf888.
void TReaderGraphic::SetPixelFormat(BitmapPixelFormat format) {
    if (BitCountOf(format) == 0) RaiseImageErrorFmt(readertext::InvalidColorFormat, std::string(ClassType().Name()));
    pixelFormat_ = format;
    if (format == BitmapPixelFormat::Bits15)
        PixelFormat = pf555;
    else if (format == BitmapPixelFormat::Bits16)
        PixelFormat = pf565;
    else
        PixelFormat = pf888;
}

void TReaderGraphic::CheckImageSize(uint32_t width, uint32_t height) const {
    const int bits = BitCountOf(pixelFormat_);
    // Rows are padded to 32 bits: a width of 10 at 24 bits gives (240+31)>>5 = 8 words, so 32
    // bytes. The bit count comes from pixelFormat_, so SetPixelFormat must run first.
    const uint64_t rowBytes = ((uint64_t(width) * uint64_t(bits) + 31) >> 5) * 4;
    const uint64_t total = rowBytes * uint64_t(height);
    constexpr uint64_t kLimit = 0x7FFFFFFF;
    // The picture becomes a 24-bit working image: refuse it here, before its pixels exist,
    // when either would not fit.
    CheckPictureMemory(width, height, std::max(bits, 24));
    if (width > kLimit || height > kLimit || total > kLimit) throw EOutOfMemory("Out of memory");
}

void TReaderGraphic::SetImageSize(uint32_t width, uint32_t height) {
    const int bits = BitCountOf(pixelFormat_);
    // Sizes come from file headers: check them before asking for memory.
    CheckImageSize(width, height);
    const TDIBStore* before = Image();
    SetSize(int(width), int(height), bits);
    // A new picture comes zeroed; only one kept at its size (the same size read again) is
    // cleared here, so that the fresh pages of a large picture are not written twice.
    if (Size() > 0 && Image() == before) std::memset(Pixels(), 0, size_t(Size()));
}

// At most the table's size of entries are copied and the rest stay zero. The table is applied to
// the pixels only when a picture already exists.
void TReaderGraphic::SetPaletteEntries(const TPalette& palette) {
    TColorTable table{};
    const size_t n = std::min<size_t>(palette.size(), table.size());
    for (size_t i = 0; i < n; ++i) table[i] = RGBQUAD{palette[i].Blue, palette[i].Green, palette[i].Red, 0};
    ColorTable = table;
    if (!Empty()) ApplyColorTable();
}

void TReaderGraphic::AdvanceProgressArea() {
    ++ProgressArea.Top;
    ++ProgressArea.Bottom;
}

// Opening a phase reports psStarting at 0 percent with the reader's current progress band.
TProgressPhase::TProgressPhase(TReaderGraphic& reader, const std::string& message, uint8_t endPercent)
    : reader_(reader), endPercent_(endPercent) {
    reader_.ReportProgress(TProgressStage::psStarting, 0, false, reader_.ProgressArea, message);
}

TProgressPhase::~TProgressPhase() {
    // Errors are swallowed because the destructor can run while another exception unwinds.
    try {
        End();
    } catch (...) {}
}

void TProgressPhase::End() {
    // open_ ensures the ending notification is sent only once, whether End or the destructor gets
    // there first.
    if (!open_) return;
    open_ = false;
    reader_.ReportProgress(TProgressStage::psEnding, endPercent_, false, reader_.ProgressArea, "");
}

uint8_t TReaderGraphic::RowPercent(uint32_t row, uint32_t height) {
    if (height == 0) return 0;
    // Rounds 100*row/height half up: row 1 of 3 gives 203/6 = 33 and row 2 of 3 gives 403/6 = 67.
    // Rows past the height are capped at 100.
    const uint64_t percent = (uint64_t(row) * 200 + height) / (uint64_t(height) * 2);
    return uint8_t(std::min<uint64_t>(percent, 100));
}

}  // namespace tilvorn
