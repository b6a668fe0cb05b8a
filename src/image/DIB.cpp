// Pixel formats, palettes, the shared store and the working image's own operations. The
// canvas lives in Canvas.cpp, the bitmap streams and RLE in DIBStreams.cpp, the blur in Blur.cpp.
#include "image/DIB.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/ByteOrder.h"
#include "core/Format.h"
#include "core/PictureMemory.h"

namespace tilvorn {

namespace {

// Shifts left for positive counts and right for negative ones; formats built from narrow masks
// give negative shifts.
uint32_t ShiftLeft(uint32_t value, int count) {
    // Counts of 32 or more in either direction give 0, since shifting a 32-bit value that far is
    // undefined in C++.
    if (count >= 32 || count <= -32) return 0;
    return count >= 0 ? value << count : value >> -count;
}

// A large picture is written from end to end as soon as it is made (decoded, composed,
// blurred): asking for large pages where the system gives them on request spares a page
// fault for every 4 KiB of it. Only whole 2 MiB steps inside the block are named.
void AdviseLargePages(uint8_t* block, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    // Blocks under four large pages (8 MiB) are left alone.
    if (size < 4 * kLargePage) return;
    // Rounds the start up and the end down to 2 MiB boundaries. For example, a 10 MiB block
    // starting at 3 MiB gives begin 4 MiB and end 12 MiB, so 8 MiB are advised.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kLargePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block, (void)size;
#endif
}

// Counts the run of set bits that begins at the lowest set bit, so 0x7C00 gives 5. An empty mask
// gives 0.
int MaskWidth(uint32_t mask) {
    int bit = 0;
    while (bit < 31 && !(mask & (1u << bit))) ++bit;
    int width = 0;
    while (bit + width < 32 && (mask & (1u << (bit + width)))) ++width;
    return width;
}

}  // namespace

// ---- pixel formats ----

TColorTable GreyColorTable() {
    TColorTable table;
    // Entry i is grey level i in all three channels, with the fourth byte 0.
    for (int i = 0; i < 256; ++i) table[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return table;
}

// Builds the masks so that blue sits lowest, then green, then red. For 5-6-5: RedMask 0xF800,
// GreenMask 0x07E0, BlueMask 0x001F, RedShift 8, GreenShift 3, BlueShift 3. For 8-8-8 the masks
// are 0xFF0000, 0xFF00 and 0xFF, and the shifts are 16, 8 and 0.
DIBPixelFormat DIBPixelFormat::FromBits(int r, int g, int b) {
    DIBPixelFormat f;
    f.RedMask = int32_t(ShiftLeft(ShiftLeft(1, r) - 1, g + b));
    f.GreenMask = int32_t(ShiftLeft(ShiftLeft(1, g) - 1, b));
    f.BlueMask = int32_t(ShiftLeft(1, b) - 1);
    f.RedBits = r;
    f.GreenBits = g;
    f.BlueBits = b;
    // A channel byte moves left by RedShift or GreenShift to reach its mask, but right by
    // BlueShift. This is why Pack negates BlueShift and Unpack negates the other two.
    f.RedShift = r + g + b - 8;
    f.GreenShift = g + b - 8;
    f.BlueShift = 8 - b;
    f.RedPad = 8 - r;
    f.GreenPad = 8 - g;
    f.BluePad = 8 - b;
    return f;
}

DIBPixelFormat DIBPixelFormat::FromMasks(uint32_t red, uint32_t green, uint32_t blue) {
    return FromBits(MaskWidth(red), MaskWidth(green), MaskWidth(blue));
}

// Keeps the top bits of each byte by shifting and then masking. For 5-6-5, r = 0xFF becomes 0xFF00
// & 0xF800 = 0xF800, and b = 0xFF becomes 0xFF >> 3 = 0x1F.
uint32_t DIBPixelFormat::Pack(uint8_t r, uint8_t g, uint8_t b) const {
    return (ShiftLeft(r, RedShift) & uint32_t(RedMask)) | (ShiftLeft(g, GreenShift) & uint32_t(GreenMask)) |
        (ShiftLeft(b, -BlueShift) & uint32_t(BlueMask));
}

void DIBPixelFormat::Unpack(uint32_t pixel, uint8_t& r, uint8_t& g, uint8_t& b) const {
    // The channel's bits land at the top of the byte; copying them again below themselves
    // (shifted by the channel's width) widens 5- and 6-bit values to the full 0-255 range
    // without touching the stored bits.
    auto widen = [](uint32_t v, int bits) {
        // Keeps only the byte the channel was shifted into before the low bits are filled.
        v &= 0xFF;
        for (int shift = bits; shift > 0 && shift < 8; shift += bits) v |= v >> shift;
        return uint8_t(v);
    };
    // A full 5-bit red (0xF800) comes back as 0xF8, and widening gives 0xF8 | 0xF8 >> 5 = 0xFF.
    // With 8 bits the loop never runs.
    r = widen(ShiftLeft(pixel & uint32_t(RedMask), -RedShift), RedBits);
    g = widen(ShiftLeft(pixel & uint32_t(GreenMask), -GreenShift), GreenBits);
    // Blue is shifted left here, mirroring Pack's right shift: 0x1F << 3 = 0xF8 before widening.
    b = widen(ShiftLeft(pixel & uint32_t(BlueMask), BlueShift), BlueBits);
}

// The only masks CheckPixelFormat accepts: 8-8-8 for every bit count except 16, and 5-5-5 or 5-6-5
// for 16.
const DIBPixelFormat pf888 = DIBPixelFormat::FromBits(8, 8, 8);
const DIBPixelFormat pf555 = DIBPixelFormat::FromBits(5, 5, 5);
const DIBPixelFormat pf565 = DIBPixelFormat::FromBits(5, 6, 5);

// Reads the 40-byte info header field by field, little-endian, at fixed offsets. Width, height and
// resolutions are read as signed values.
BITMAPINFOHEADER BITMAPINFOHEADER::Decode(const uint8_t* p) {
    BITMAPINFOHEADER h;
    h.biSize = LE32(p);
    h.biWidth = int32_t(LE32(p + 4));
    h.biHeight = int32_t(LE32(p + 8));
    h.biPlanes = LE16(p + 12);
    h.biBitCount = LE16(p + 14);
    h.biCompression = LE32(p + 16);
    h.biSizeImage = LE32(p + 20);
    h.biXPelsPerMeter = int32_t(LE32(p + 24));
    h.biYPelsPerMeter = int32_t(LE32(p + 28));
    h.biClrUsed = LE32(p + 32);
    h.biClrImportant = LE32(p + 36);
    return h;
}

// Writes the same 40-byte layout that Decode reads, so p must have room for at least 40 bytes.
void BITMAPINFOHEADER::Encode(uint8_t* p) const {
    PutLE32(p, biSize);
    PutLE32(p + 4, uint32_t(biWidth));
    PutLE32(p + 8, uint32_t(biHeight));
    PutLE16(p + 12, biPlanes);
    PutLE16(p + 14, biBitCount);
    PutLE32(p + 16, biCompression);
    PutLE32(p + 20, biSizeImage);
    PutLE32(p + 24, uint32_t(biXPelsPerMeter));
    PutLE32(p + 28, uint32_t(biYPelsPerMeter));
    PutLE32(p + 32, biClrUsed);
    PutLE32(p + 36, biClrImportant);
}

// ---- palettes ----

namespace {
// Number of palettes made by CreatePalette and not yet passed to DeletePalette, as reported by
// LivePaletteCount.
int livePalettes = 0;
}

// A negative count gives an empty palette. The caller owns the result and must free it with
// DeletePalette so the live count stays right.
HPALETTE CreatePalette(const PALETTEENTRY* entries, int count) {
    auto* palette = new TPaletteObject;
    palette->Entries.assign(entries, entries + std::max(count, 0));
    ++livePalettes;
    return palette;
}

void DeletePalette(HPALETTE palette) {
    // Null is ignored and leaves the live count unchanged.
    if (!palette) return;
    --livePalettes;
    delete palette;
}

// Copies at most count entries from start, fewer if the palette is shorter, and returns how many
// it copied. For a 16-entry palette, start 10 and count 256 copy 6 entries.
int GetPaletteEntries(HPALETTE palette, int start, int count, PALETTEENTRY* entries) {
    if (!palette || start < 0) return 0;
    int available = int(palette->Entries.size()) - start;
    int n = std::clamp(count, 0, std::max(available, 0));
    std::copy_n(palette->Entries.begin() + start, n, entries);
    return n;
}

int LivePaletteCount() { return livePalettes; }

// One cache per process, built on first use.
TPaletteCache& TPaletteCache::Instance() {
    static TPaletteCache cache;
    return cache;
}

// The key (count plus every red, green and blue value) is only a quick filter; the entry-by-entry
// compare of the first count colours decides a match. Two entries, black and white, give key 2 + 0
// + 765 = 767. Each call adds a reference that ReleasePalette must return.
HPALETTE TPaletteCache::AcquirePalette(const TColorTable& table, int count) {
    count = std::clamp(count, 0, 256);
    int key = count;
    for (int i = 0; i < count; ++i) key += table[i].rgbRed + table[i].rgbGreen + table[i].rgbBlue;
    for (auto& item : items_) {
        if (item.Key == key && item.Count == count &&
            std::equal(table.begin(), table.begin() + count, item.ColorTable.begin())) {
            ++item.RefCount;
            return item.Handle;
        }
    }
    // A new palette is made only when no cached table matches. Tables differing only past count
    // share one handle.
    std::vector<PALETTEENTRY> entries(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) entries[i] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    TPaletteCacheItem item;
    item.Key = key;
    item.Count = count;
    item.ColorTable = table;
    item.RefCount = 1;
    item.Handle = CreatePalette(entries.data(), count);
    items_.push_back(item);
    return item.Handle;
}

// The caller's handle is nulled only when the cache owns it. The palette is deleted and its entry
// dropped when the last reference is returned.
void TPaletteCache::ReleasePalette(HPALETTE& handle) {
    if (!handle) return;
    auto it = std::find_if(items_.begin(), items_.end(),
                           [&](const TPaletteCacheItem& item) { return item.Handle == handle; });
    if (it == items_.end()) return;
    handle = nullptr;
    if (--it->RefCount == 0) {
        DeletePalette(it->Handle);
        items_.erase(it);
    }
}

// Handles the cache does not hold report 0.
int TPaletteCache::RefCountOf(HPALETTE handle) const {
    for (auto& item : items_)
        if (item.Handle == handle) return item.RefCount;
    return 0;
}

// ---- the shared store ----

TDIBStore::TDIBStore() { Reset(); }

// The deleter for memory_: blocks come from AllocatePictureBlock, so they go back through
// FreePictureBlock.
void TDIBStore::TFreeBlock::operator()(uint8_t* block) const { FreePictureBlock(block); }

// Besides the pixels, the destructor gives back this store's reference to its cached palette.
TDIBStore::~TDIBStore() {
    FreePixels();
    if (Palette) TPaletteCache::Instance().ReleasePalette(Palette);
}

// Drops the block and both row pointers, but keeps the header and palette.
void TDIBStore::FreePixels() {
    memory_.reset();
    capacity_ = 0;
    Pixels = nullptr;
    TopRow = nullptr;
}

// Returns the store to the empty state: no pixels or header, the grey table and 8-8-8 format.
// PaletteDirty is set so the next GetPalette rebuilds.
void TDIBStore::Reset() {
    FreePixels();
    if (Palette) TPaletteCache::Instance().ReleasePalette(Palette);
    BitCount = 0;
    Header.clear();
    HeaderSize = 0;
    PaletteDirty = true;
    ColorTable = GreyColorTable();
    ColorTableOffset = kInfoHeaderSize;
    Compressed = false;
    Height = 0;
    MemoryImage = true;
    RowStep = 0;
    PaletteCount = 0;
    PixelFormat = pf888;
    Size = 0;
    Width = 0;
    RowBytes = 0;
    AlphaChannel = false;
}

// The shared empty store that TDIB's constructor and Clear point at. Each TDIB holding it adds its
// own reference on top of the holder's.
TDIBStore* TDIBStore::EmptyImage() {
    // The holder's own reference keeps the empty picture alive until shutdown.
    struct Holder {
        TDIBStore* store;
        Holder() : store(new TDIBStore) { store->Reference(); }
        ~Holder() { store->Release(); }
    };
    static Holder holder;
    return holder.store;
}

void TDIBStore::Release() {
    // The store deletes itself when its count drops to zero or below, so every store must be made
    // with new.
    if (--RefCount <= 0) delete this;
}

uint32_t TDIBStore::Compression() const {
    // Reads biCompression at offset 16 of the stored header. A store without a header counts as
    // BI_RGB.
    return Header.size() >= size_t(kInfoHeaderSize) ? LE32(Header.data() + 16) : BI_RGB;
}

namespace {

// Throws rather than returns. Only bit counts 1, 4, 8, 16, 24 and 32 pass, and each must come with
// its matching masks.
void CheckPixelFormat(int bitCount, const DIBPixelFormat& f) {
    switch (bitCount) {
        case 1:
        case 4:
        case 8:
        case 24:
        case 32:
            if (!f.SameMasks(pf888)) throw EInvalidGraphicOperation("PixelFormat is invalid");
            break;
        case 16:
            if (!f.SameMasks(pf555) && !f.SameMasks(pf565)) throw EInvalidGraphicOperation("PixelFormat is invalid");
            break;
        default:
            throw EInvalidGraphicOperation(Format("Bitcount is invalid (%d)", bitCount));
    }
}

}  // namespace

// Reset comes first, so the old pixels and palette go before the new shape is described. On
// allocation failure the store is reset again and left empty. Compressed stores get no block here;
// SetCompressedData supplies one.
void TDIBStore::Allocate(int width, int height, int bitCount, const DIBPixelFormat& pixelFormat,
                         const TColorTable& colorTable, bool memoryImage, bool compressed) {
    Reset();
    Describe(width, height, bitCount, pixelFormat, colorTable, memoryImage, compressed);
    if (!Compressed) {
        memory_.reset(AllocatePictureBlock(size_t(Size)));
        if (!memory_) {
            Reset();
            if (memoryImage) throw EOutOfMemory("Out of memory");
            throw EOutOfResources(Format("%s cannot be made", "DIB"));
        }
        capacity_ = int64_t(PictureBlockCapacity(size_t(Size)));
        Pixels = memory_.get();
        // Rows are kept bottom-up: with RowBytes 12 and Height 4, TopRow is Pixels + 36, and
        // RowStep -12 walks down through memory.
        TopRow = Pixels + int64_t(Height - 1) * RowBytes;
        AdviseLargePages(Pixels, size_t(Size));
    }
}

// Gives the existing block a new shape when the new size fits within capacity_. It returns false,
// with nothing changed, for compressed stores, stores without a block, non-positive sizes or
// oversize shapes. The bytes already in the block are left as they are.
bool TDIBStore::Reshape(int width, int height, int bitCount, const DIBPixelFormat& pixelFormat,
                        const TColorTable& colorTable) {
    if (!memory_ || Compressed || width <= 0 || height <= 0) return false;
    const int64_t size = DIBRowBytes(width, bitCount) * int64_t(height);
    if (size > capacity_) return false;
    // What Describe could refuse is refused while the store is still whole.
    CheckPixelFormat(bitCount, pixelFormat);
    CheckPictureMemory(uint64_t(width), uint64_t(height), bitCount);
    // Moved out so that Reset's FreePixels cannot free it, then handed back after Describe.
    auto block = std::move(memory_);
    const int64_t capacity = capacity_;
    const bool memoryImage = MemoryImage;
    Reset();
    Describe(width, height, bitCount, pixelFormat, colorTable, memoryImage, false);
    memory_ = std::move(block);
    capacity_ = capacity;
    Pixels = memory_.get();
    TopRow = Pixels + int64_t(Height - 1) * RowBytes;
    return true;
}

// Fills every field and builds the header and colour table without touching pixel memory.
void TDIBStore::Describe(int width, int height, int bitCount, const DIBPixelFormat& pixelFormat,
                         const TColorTable& colorTable, bool memoryImage, bool compressed) {
    CheckPixelFormat(bitCount, pixelFormat);
    // Sizes beyond what one 32-bit size field can hold are refused as memory shortage rather
    // than wrapped into a small block.
    int64_t rowBytes = DIBRowBytes(width, bitCount);
    int64_t size = rowBytes * int64_t(height);
    if (width > 0 && height > 0) CheckPictureMemory(uint64_t(width), uint64_t(height), bitCount);
    if (width <= 0 || height <= 0 || size > INT_MAX) throw EOutOfMemory("Out of memory");

    BitCount = bitCount;
    Height = height;
    Width = width;
    RowBytes = int(rowBytes);
    // Negative, matching the bottom-up rows that TopRow points into.
    RowStep = -RowBytes;
    Size = int(size);
    PixelFormat = pixelFormat;
    // 2, 16 or 256 entries for 1, 4 or 8 bits; none for deeper pictures.
    PaletteCount = bitCount <= 8 ? 1 << bitCount : 0;
    bool masks = bitCount == 16 || bitCount == 32;
    // An 8-bit header is 40 + 1024 = 1064 bytes; a 16-bit one is 40 + 12 = 52 bytes, the extra 12
    // holding the three masks.
    HeaderSize = kInfoHeaderSize + (masks ? 12 : 0) + 4 * PaletteCount;

    Header.assign(size_t(HeaderSize), 0);
    BITMAPINFOHEADER info;
    info.biWidth = width;
    info.biHeight = height;
    info.biBitCount = uint16_t(bitCount);
    // The masks always win for 16 and 32 bits. A compression request only takes effect at 4 or 8
    // bits.
    if (masks)
        info.biCompression = BI_BITFIELDS;
    else if (compressed && bitCount == 4)
        info.biCompression = BI_RLE4;
    else if (compressed && bitCount == 8)
        info.biCompression = BI_RLE8;
    info.biSizeImage = uint32_t(Size);
    info.Encode(Header.data());
    if (masks) {
        PutLE32(Header.data() + 40, uint32_t(pixelFormat.RedMask));
        PutLE32(Header.data() + 44, uint32_t(pixelFormat.GreenMask));
        PutLE32(Header.data() + 48, uint32_t(pixelFormat.BlueMask));
    }
    // With masks the colour table follows them at 52, otherwise it follows the info header
    // directly.
    ColorTableOffset = masks ? 52 : kInfoHeaderSize;
    ColorTable = colorTable;
    std::memcpy(Header.data() + ColorTableOffset, ColorTable.data(), size_t(4 * PaletteCount));

    // Derived from the header, so asking for compression at 24 bits gives an uncompressed store.
    Compressed = info.biCompression == BI_RLE8 || info.biCompression == BI_RLE4;
    // A compressed store is always a memory image.
    MemoryImage = memoryImage || Compressed;
}

// Replaces any block with a copy of the encoded stream. At least one byte is allocated so Pixels
// is not null even for empty data, while Size keeps the true length, which is also written into
// biSizeImage.
void TDIBStore::SetCompressedData(const uint8_t* data, int size) {
    memory_.reset(AllocatePictureBlock(size_t(std::max(size, 1))));
    if (!memory_) throw EOutOfMemory("Out of memory");
    capacity_ = std::max(size, 1);
    if (size > 0) std::memcpy(memory_.get(), data, size_t(size));
    Pixels = memory_.get();
    Size = size;
    TopRow = nullptr;  // compressed data has no rows
    if (Header.size() >= size_t(kInfoHeaderSize)) PutLE32(Header.data() + 20, uint32_t(size));
}

// An empty source gives an empty store that still takes the requested MemoryImage flag. A
// compressed source stays compressed (Allocate skips the block and SetCompressedData copies the
// stream); otherwise Size bytes are copied.
void TDIBStore::CopyFrom(const TDIBStore& source, bool memoryImage) {
    if (source.Size == 0) {
        Reset();
        MemoryImage = memoryImage;
        return;
    }
    Allocate(source.Width, source.Height, source.BitCount, source.PixelFormat, source.ColorTable, memoryImage,
             source.Compressed);
    AlphaChannel = source.AlphaChannel;
    if (Compressed)
        SetCompressedData(source.Pixels, source.Size);
    else
        std::memcpy(Pixels, source.Pixels, size_t(Size));
}

// Only compressed sources differ from CopyFrom: they are decoded by DecodeRLE, using the source's
// compression kind, into a fresh uncompressed block.
void TDIBStore::Expand(const TDIBStore& source, bool memoryImage) {
    if (!source.Compressed) {
        CopyFrom(source, memoryImage);
        return;
    }
    Allocate(source.Width, source.Height, source.BitCount, source.PixelFormat, source.ColorTable, memoryImage, false);
    std::memset(Pixels, 0, size_t(Size));  // pixels the data never sets are 0
    DecodeRLE(source.Pixels, source.Size, source.Compression(), *this);
}

// The header copy is updated only when the header is long enough to hold it. The cached palette is
// marked dirty either way.
void TDIBStore::SetColorTable(const TColorTable& table) {
    ColorTable = table;
    PaletteDirty = true;
    if (Size > 0 && PaletteCount > 0 && Header.size() >= size_t(ColorTableOffset + 4 * PaletteCount))
        std::memcpy(Header.data() + ColorTableOffset, ColorTable.data(), size_t(4 * PaletteCount));
}

// Built lazily and only for paletted pictures. The old cache reference is returned before a new
// one is taken, so stores with identical tables share one handle.
HPALETTE TDIBStore::GetPalette() {
    if (PaletteCount <= 0) return nullptr;
    if (PaletteDirty) {
        PaletteDirty = false;
        TPaletteCache::Instance().ReleasePalette(Palette);
        Palette = TPaletteCache::Instance().AcquirePalette(ColorTable, PaletteCount);
    }
    return Palette;
}

// ---- the graphic base ----

void TGraphic::Assign(const TGraphic* source) {
    // The base class accepts no source at all; a null source is named "nil" in the message.
    throw EConvertError(Format("Cannot assign a %s to a %s", source ? source->ClassName() : "nil", ClassName()));
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, FileMode::OpenRead);
    LoadFromStream(stream);
}

// Flushed after writing, once SaveToStream has put out everything.
void TGraphic::SaveToFile(const std::string& fileName) {
    TFileStream stream(fileName, FileMode::Create);
    SaveToStream(stream);
    stream.Flush();
}

void TGraphic::Progress(TProgressStage stage, uint8_t percent, bool redrawNow, const TRect& rect,
                        const std::string& message) {
    // Does nothing when no handler is set.
    if (OnProgress) OnProgress(*this, stage, percent, redrawNow, rect, message);
}

// ---- the working image ----

TDIB::TDIB() { SetImage(TDIBStore::EmptyImage()); }

// Clear swaps in the empty store, giving up the real one; the canvas goes before the last
// reference to the store it was bound to is dropped.
TDIB::~TDIB() {
    Clear();
    canvas_.reset();
    image_->Release();
}

// The canvas is detached during the swap and rebound to the new store's MemoryDC. The TDIB's own
// ColorTable and PixelFormat are reset from the store; SetSize, HasShape and ApplyColorTable
// compare against these copies.
void TDIB::SetImage(TDIBStore* image) {
    if (image == image_) return;
    if (canvas_) canvas_->SetHandle(nullptr);
    image->Reference();
    if (image_) image_->Release();
    image_ = image;
    if (canvas_) canvas_->SetHandle(image_->MemoryDC());
    ColorTable = image_->ColorTable;
    PixelFormat = image_->PixelFormat;
}

void TDIB::Clear() { SetImage(TDIBStore::EmptyImage()); }

// Compares the pixel format as well, so changing only PixelFormat still forces a new store.
bool TDIB::HasShape(int width, int height, int bitCount) const {
    return width == image_->Width && height == image_->Height && bitCount == image_->BitCount &&
        PixelFormat.SameMasks(image_->PixelFormat);
}

// Always builds a fresh store instead of resizing in place, so other TDIBs sharing the old one
// keep it. The new store is deleted by hand if Allocate throws, since nothing references it yet.
void TDIB::SetSize(int width, int height, int bitCount) {
    if (HasShape(width, height, bitCount)) return;
    if (width <= 0 || height <= 0) {
        Clear();
        return;
    }
    auto* image = new TDIBStore;
    try {
        image->Allocate(width, height, bitCount, PixelFormat, ColorTable, image_->MemoryImage, false);
    } catch (...) {
        delete image;
        throw;
    }
    SetImage(image);
    PaletteModified = true;
}

// Reuses the block only when this TDIB is the store's sole holder, and otherwise falls back to
// SetSize. The canvas is detached around Reshape because Reshape resets the store it draws on.
void TDIB::SetSizeInItsBlock(int width, int height, int bitCount) {
    if (HasShape(width, height, bitCount)) return;
    if (image_->RefCount != 1) {
        SetSize(width, height, bitCount);
        return;
    }
    if (canvas_) canvas_->SetHandle(nullptr);
    const bool kept = image_->Reshape(width, height, bitCount, PixelFormat, ColorTable);
    if (canvas_) canvas_->SetHandle(image_->MemoryDC());
    if (!kept) {
        SetSize(width, height, bitCount);
        return;
    }
    ColorTable = image_->ColorTable;
    PixelFormat = image_->PixelFormat;
    PaletteModified = true;
}

// An empty picture takes 8 bits and a height of at least 1.
void TDIB::SetWidth(int width) {
    if (width <= 0)
        Clear();
    else if (Empty())
        SetSize(width, std::max(Height(), 1), 8);
    else
        SetSize(width, Height(), BitCount());
}

void TDIB::SetHeight(int height) {
    if (height <= 0)
        Clear();
    else if (Empty())
        SetSize(std::max(Width(), 1), height, 8);
    else
        SetSize(Width(), height, BitCount());
}

// Copy-on-write: the store is kept when this TDIB is its only holder, it is uncompressed, and its
// memory-image state is acceptable. Otherwise it is expanded into a new store, which stays a
// memory image only if both the caller and the old store allow it. Other holders keep the
// original.
void TDIB::PrepareForWrite(bool keepMemoryImage) {
    if (image_->RefCount <= 1 && !image_->Compressed && (keepMemoryImage || !image_->MemoryImage)) return;
    auto* image = new TDIBStore;
    try {
        image->Expand(*image_, keepMemoryImage && image_->MemoryImage);
    } catch (...) {
        delete image;
        throw;
    }
    SetImage(image);
}

TCanvas& TDIB::Canvas() {
    if (canvas_) {
        canvas_->Surface();  // runs the hook; fails on an empty picture
        return *canvas_;
    }
    // The canvas is only bound to a store that is not a memory image, so a memory image is first
    // expanded into one.
    if (image_->MemoryImage) {
        auto* image = new TDIBStore;
        try {
            image->Expand(*image_, false);
        } catch (...) {
            delete image;
            throw;
        }
        SetImage(image);
    }
    canvas_ = std::make_unique<TCanvas>();
    canvas_->SetHandle(image_->MemoryDC());
    // Every drawing operation first runs copy-on-write, so the canvas never writes into a shared
    // or compressed store.
    canvas_->OnChanging = [this] { PrepareForWrite(false); };
    return *canvas_;
}

// Memory images are drawn from their header and bits; other stores are drawn from the store
// itself.
void TDIB::Draw(TCanvas& canvas, const TRect& rect) {
    if (image_->Size < 1) return;
    // Hold the picture while drawing: the target canvas's hook may be this image's own.
    TDIBStore* image = image_;
    image->Reference();
    try {
        TRect source{0, 0, image->Width, image->Height};
        if (image->MemoryImage)
            canvas.StretchDIBits(rect, source, image->Header.data(), image->HeaderSize, image->Pixels, image->Size);
        else
            canvas.StretchBlt(rect, *image, source);
    } catch (...) {
        // The extra reference is returned on both paths, so an exception cannot leak the store.
        image->Release();
        throw;
    }
    image->Release();
}

void TDIB::Assign(const TGraphic* source) {
    if (!source) {
        Clear();
        return;
    }
    if (auto* dib = dynamic_cast<const TDIB*>(source)) {
        // Shares the other TDIB's store without copying; the first write on either side splits
        // them through PrepareForWrite.
        if (dib != this) SetImage(dib->image_);
        return;
    }
    if (auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        AssignBitmap(*bitmap);
        return;
    }
    // Another graphic: a 24-bit picture of its size with the graphic drawn at (0, 0).
    PixelFormat = pf888;
    SetSize(source->Width(), source->Height(), 24);
    if (Empty()) return;
    std::memset(Pixels(), 0, size_t(Size()));
    Canvas().Draw(0, 0, const_cast<TGraphic&>(*source));
}

// Palette entries are turned into colour-table order (blue, green, red). 16-bit bitmaps that are
// not DIB sections become 5-5-5, and DIB sections of 9 to 23 bits take their format from their
// masks.
void TDIB::AssignBitmap(const TBitmap& bitmap) {
    int count = std::min<int>(int(bitmap.PaletteEntries.size()), 256);
    for (int i = 0; i < count; ++i) {
        const auto& e = bitmap.PaletteEntries[i];
        ColorTable[i] = {e.peBlue, e.peGreen, e.peRed, 0};
    }
    if (count > 0) ApplyColorTable();
    int bits = bitmap.BitsPerPixel;
    if (!bitmap.DIBSection)
        PixelFormat = bits == 16 ? pf555 : pf888;
    else if (bits >= 9 && bits <= 23)
        PixelFormat = DIBPixelFormat::FromMasks(bitmap.Masks[0], bitmap.Masks[1], bitmap.Masks[2]);
    else
        PixelFormat = pf888;
    // The bitmap's own bit count is used, so it must be one that CheckPixelFormat accepts.
    SetSize(bitmap.Width(), bitmap.Height(), bits);
    if (Empty()) return;
    std::memset(Pixels(), 0, size_t(Size()));
    Canvas().Draw(0, 0, const_cast<TBitmap&>(bitmap));
}

// Gives write access, so copy-on-write runs first; y outside 0..Height-1 throws. With TopRow at
// Pixels + 36 and RowStep -12, ScanLine(1) is Pixels + 24.
uint8_t* TDIB::ScanLine(int y) {
    PrepareForWrite(true);
    if (y < 0 || y >= image_->Height)
        throw EInvalidGraphicOperation(Format("Index of the scanning line exceeded the range. (%d)", y));
    return image_->TopRow + int64_t(y) * image_->RowStep;
}

// Handing out writable memory triggers copy-on-write first, as in ScanLine.
uint8_t* TDIB::Pixels() {
    PrepareForWrite(true);
    return image_->Pixels;
}

uint8_t* TDIB::TopRow() {
    PrepareForWrite(true);
    return image_->TopRow;
}

HPALETTE TDIB::GetPalette() { return image_->GetPalette(); }

// Takes ownership of the palette: it reads up to 256 entries, then deletes the palette. Table
// entries past the ones it read keep their old colours.
void TDIB::SetPalette(HPALETTE palette) {
    PALETTEENTRY entries[256];
    int n = GetPaletteEntries(palette, 0, 256, entries);
    for (int i = 0; i < n; ++i) ColorTable[i] = {entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    DeletePalette(palette);
    ApplyColorTable();
}

void TDIB::ApplyColorTable() {
    // Nothing happens when the store already holds this table.
    if (std::memcmp(ColorTable.data(), image_->ColorTable.data(), sizeof(TColorTable)) == 0) return;
    // PrepareForWrite may swap stores through SetImage, which overwrites ColorTable from the
    // store, so the wanted table is saved first.
    TColorTable wanted = ColorTable;
    PrepareForWrite(true);
    ColorTable = wanted;
    image_->SetColorTable(ColorTable);
    PaletteModified = true;
}

// ---- progress ----

namespace {
// Milliseconds from the steady clock, cut to 32 bits; this wraps about every 49.7 days, and the
// unsigned differences in ProgressRow stay right across a wrap.
uint32_t TickCount() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

// Resets the row and redraw counters and reports the start with the whole picture as its area.
void TDIB::ProgressStart(const std::string& name) {
    progressName_ = name;
    progressPercent_ = 0;
    progressRedrawTime_ = TickCount();
    progressRow_ = 0;
    progressRedrawRow_ = 0;
    Progress(TProgressStage::psStarting, 0, false, {0, 0, Width(), Height()}, name);
}

// A redraw is asked for only when over 200 ms and over 32 rows have passed since the last one, and
// the picture is either still in its first third or has redrawn before. Row 50 of 200 reports 25
// percent.
void TDIB::ProgressRow(int y) {
    uint32_t now = TickCount();
    bool redraw = uint32_t(now - progressRedrawTime_) > 200u && uint32_t(progressRow_ - progressRedrawRow_) > 32u &&
        (progressRow_ < Height() / 3 || progressRedrawRow_ != 0);
    int percent = int(int64_t(y) * 100 / Height());
    // Reports only when the percentage changes or a redraw is due. The rectangle covers the rows
    // counted since the last redraw.
    if (percent != progressPercent_ || redraw) {
        Progress(TProgressStage::psRunning, uint8_t(percent), redraw, {0, progressRedrawRow_, Width(), progressRow_},
                 progressName_);
        if (redraw) {
            progressRedrawRow_ = progressRow_;
            progressRedrawTime_ = now;
        }
    }
    progressPercent_ = percent;
    ++progressRow_;
}

void TDIB::ProgressEnd() {
    // The final area runs from the last redraw row to the bottom, and a redraw is always asked
    // for.
    Progress(TProgressStage::psEnding, 100, true, {0, progressRedrawRow_, Width(), Height()}, progressName_);
}

// ---- the platform bitmap ----

void TBitmap::SetSize(int width, int height) {
    // Negative sizes become 0, and every pixel is reset to black.
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    colors_.assign(size_t(width_) * size_t(height_), clBlack);
}

// Scales by nearest sampling at pixel centres: a 4-row source drawn into 2 rows takes rows (1 × 4)
// / 4 = 1 and (3 × 4) / 4 = 3. Reversed rectangles are normalised, and target pixels off the
// surface are skipped.
void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
    if (Empty() || rect.Width() == 0 || rect.Height() == 0) return;
    TDIBStore& target = canvas.Surface();
    int w = std::abs(rect.Width()), h = std::abs(rect.Height());
    for (int j = 0; j < h; ++j) {
        int y = std::min(rect.Top, rect.Bottom) + j;
        if (y < 0 || y >= target.Height) continue;
        int sy = int((2 * int64_t(j) + 1) * height_ / (2 * int64_t(h)));
        for (int i = 0; i < w; ++i) {
            int x = std::min(rect.Left, rect.Right) + i;
            if (x < 0 || x >= target.Width) continue;
            int sx = int((2 * int64_t(i) + 1) * width_ / (2 * int64_t(w)));
            PutStorePixel(target, x, y, GetPixel(sx, sy));
        }
    }
}

// Decoding goes through a TDIB. A compressed store is expanded by asking for a scan line, which
// runs copy-on-write, and is then fetched again. A bit count of 0 is recorded as 24.
void TBitmap::LoadFromStream(TStream& stream) {
    TDIB dib;
    dib.LoadFromStream(stream);
    SetSize(dib.Width(), dib.Height());
    BitsPerPixel = dib.BitCount() ? dib.BitCount() : 24;
    TDIBStore* store = dib.Image();
    if (store->Compressed) {
        dib.ScanLine(0);
        store = dib.Image();
    }
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) SetPixel(x, y, GetStorePixel(*store, x, y));
}

// An empty bitmap writes nothing. Assign reaches AssignBitmap, which reshapes the picture to the
// bitmap's BitsPerPixel and draws it in before saving.
void TBitmap::SaveToStream(TStream& stream) {
    TDIB dib;
    dib.SetSize(width_, height_, 24);
    if (dib.Empty()) return;
    dib.Assign(this);
    dib.SaveToStream(stream);
}

}  // namespace tilvorn
