#include "poster/SheetJpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/Files.h"
#include "poster/SheetComposition.h"
#include "readers/JpegErrors.h"

namespace tilvorn {

namespace {

// Rows handed to the encoder at a time.
constexpr int kEncodeRows = 16;

// Encodes the sheet into the destination set up by attach; answers false with the message.
// 24- and 32-bit rows go to the encoder as they lie in the sheet (libjpeg-turbo reads the
// blue-green-red order itself); grey rows are widened to three equal components first.
bool Encode(const TDIB& sheet, const std::function<void(j_compress_ptr)>& attach, const std::atomic<bool>* stop,
            std::string& error) {
    const TDIBStore& store = *sheet.Image();
    const int width = store.Width, height = store.Height, bytes = store.BitCount / 8;
    const uint8_t* top = store.TopRow;
    const int64_t step = store.RowStep;
    std::vector<uint8_t> grey(bytes == 1 ? size_t(width) * 3 * kEncodeRows : 0);
    jpeg_compress_struct info;
    TJpegErrorManager e;
    info.err = AttachJpegErrors(e);
    volatile bool stopped = false;  // set between setjmp and a possible longjmp
    if (setjmp(e.Escape)) {
        jpeg_destroy_compress(&info);
        error = e.Message;
        return false;
    }
    jpeg_create_compress(&info);
    attach(&info);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);  // the colour space and sampling of an RGB picture
    info.in_color_space = bytes == 4 ? JCS_EXT_BGRX : bytes == 3 ? JCS_EXT_BGR : JCS_RGB;
    info.input_components = bytes == 4 ? 4 : 3;
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    JSAMPROW rows[kEncodeRows];
    while (info.next_scanline < info.image_height) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            stopped = true;
            break;
        }
        const int y = int(info.next_scanline), count = std::min(kEncodeRows, height - y);
        for (int j = 0; j < count; ++j) {
            const uint8_t* in = top + int64_t(y + j) * step;
            if (bytes == 1) {
                uint8_t* out = grey.data() + size_t(j) * size_t(width) * 3;
                for (int x = 0; x < width; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
                rows[j] = grey.data() + size_t(j) * size_t(width) * 3;
            } else {
                rows[j] = const_cast<JSAMPROW>(in);
            }
        }
        jpeg_write_scanlines(&info, rows, JDIMENSION(count));
    }
    if (stopped)
        jpeg_abort_compress(&info);
    else
        jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    if (stopped) throw EAbort();
    return true;
}

void PrepareForEncoding(const TDIB& sheet) {
    if (sheet.Empty()) throw EInvalidGraphicOperation("Cannot encode an empty sheet");
    if (sheet.BitCount() != 8 && sheet.BitCount() != 24 && sheet.BitCount() != 32)
        throw EInvalidGraphicOperation(Format("Cannot encode a sheet of %d bits", sheet.BitCount()));
    if (!sheet.Image()->TopRow || sheet.Image()->Compressed)
        throw EInvalidGraphicOperation("Cannot encode a sheet whose rows are packed");
}

// A JPEG destination that grows a vector from a guess of the size, by half each time.
struct TVectorDestination {
    jpeg_destination_mgr manager{};
    TSheetBytes* bytes = nullptr;

    static void Init(j_compress_ptr info) {
        auto* d = reinterpret_cast<TVectorDestination*>(info->dest);
        d->manager.next_output_byte = d->bytes->data();
        d->manager.free_in_buffer = d->bytes->size();
    }
    static boolean Grow(j_compress_ptr info) {
        auto* d = reinterpret_cast<TVectorDestination*>(info->dest);
        const size_t used = d->bytes->size();
        d->bytes->resize(used + used / 2);
        d->manager.next_output_byte = d->bytes->data() + used;
        d->manager.free_in_buffer = d->bytes->size() - used;
        return TRUE;
    }
    static void Term(j_compress_ptr info) {
        auto* d = reinterpret_cast<TVectorDestination*>(info->dest);
        d->bytes->resize(d->bytes->size() - d->manager.free_in_buffer);
    }
};

}  // namespace

void TSheetBytes::resize(size_t size) {
    if (size > capacity_) {
        TPictureBlock larger = MakePictureBlock(size);
        if (size_) std::memcpy(larger.get(), block_.get(), size_);
        block_ = std::move(larger);
        capacity_ = PictureBlockCapacity(size);
    }
    size_ = size;
}

TSheetBytes EncodeSheetJpeg(const TDIB& sheet, const std::atomic<bool>* stop) {
    TSheetBytes bytes;
    EncodeSheetJpeg(sheet, bytes, stop);
    return bytes;
}

void EncodeSheetJpeg(const TDIB& sheet, TSheetBytes& bytes, const std::atomic<bool>* stop) {
    PrepareForEncoding(sheet);
    // Room for three bytes a pixel, more than quality 100 takes but for noise: the buffer's pages
    // are taken only as far as the encoder writes, so it seldom has to grow and copy.
    bytes.resize(std::max({size_t(sheet.Width()) * size_t(sheet.Height()) * 3, size_t(65536), bytes.capacity()}));
    TVectorDestination destination;
    destination.bytes = &bytes;
    destination.manager.init_destination = TVectorDestination::Init;
    destination.manager.empty_output_buffer = TVectorDestination::Grow;
    destination.manager.term_destination = TVectorDestination::Term;
    std::string error;
    if (!Encode(
            sheet, [&](j_compress_ptr info) { info->dest = &destination.manager; }, stop, error))
        throw EInvalidGraphicOperation(error);
}

void WriteFileBeside(const TSheetBytes& bytes, const std::string& fileName) {
    WriteFileAtomically(fileName, bytes.data(), bytes.size());
}

void WriteSheetJpeg(TDIB& sheet, const std::string& fileName) {
    PrepareForSheets(sheet);
    WriteFileBeside(EncodeSheetJpeg(sheet), fileName);
}

}  // namespace tilvorn
