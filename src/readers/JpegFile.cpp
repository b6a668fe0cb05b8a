#include "readers/JpegFile.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jerror.h>

#include "core/ByteOrder.h"
#include "core/Exceptions.h"
#include "core/Files.h"
#include "core/Format.h"
#include "core/PictureMemory.h"
#include "readers/JpegErrors.h"
#include "readers/ReaderWarnings.h"

namespace tilvorn {

namespace {

// The CMYK sample c with key k as one RGB channel. Adobe writes CMYK inverted (0 = full ink),
// which is what libjpeg hands over for Adobe files; others store plain ink amounts.
inline uint8_t CmykChannel(unsigned c, unsigned k, bool inverted) {
    if (!inverted) {
        c = 255 - c;
        k = 255 - k;
    }
    return uint8_t((c * k + 127) / 255);
}

// Progressive files may split their data into any number of scans, each a pass over the
// whole picture; real encoders write at most a few dozen.
constexpr int kMostScans = 1000;

// The libjpeg object with its error manager, destroyed on every way out. It lives in the
// frame of the setjmp, so a longjmp back to it skips no destructor.
struct TJpegDecompressor {
    jpeg_decompress_struct Info;
    TJpegErrorManager Errors;
    jpeg_progress_mgr Progress{};
    bool Created = false;
    // Where the data ran out: the scan being read and its rows of blocks read so far.
    bool EndedEarly = false;
    int EndScan = 0;
    unsigned EndBlockRow = 0;
    ~TJpegDecompressor() {
        if (Created) jpeg_destroy_decompress(&Info);
    }
};

TJpegDecompressor& DecompressorOf(j_common_ptr info) {
    return *reinterpret_cast<TJpegDecompressor*>(info->client_data);
}

// Warnings stay quiet, except the one that says the data ended: the rows read so far are
// what the file holds.
void NoteWarning(j_common_ptr info, int level) {
    if (level >= 0 || info->err->msg_code != JWRN_JPEG_EOF || info->is_decompressor == FALSE) return;
    TJpegDecompressor& d = DecompressorOf(info);
    if (d.EndedEarly) return;
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    d.EndedEarly = true;
    d.EndScan = decompress->input_scan_number;
    d.EndBlockRow = decompress->input_iMCU_row;
}

// A file of endless scans is stopped as the library reaches one too many.
void LimitScans(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number <= kMostScans) return;
    std::snprintf(DecompressorOf(info).Errors.Message, JMSG_LENGTH_MAX, "The file has more than %d scans.", kMostScans);
    DecompressorOf(info).Errors.Code = 0;
    std::longjmp(DecompressorOf(info).Errors.Escape, 2);
}

// The bytes of the coefficients libjpeg keeps for the whole picture when the file has
// several scans (progressive, or one scan per component): a block of 64 two-byte samples
// for every 8 × 8 pixels of every component, rounded up to whole sampling units.
uint64_t CoefficientBytes(const jpeg_decompress_struct& info) {
    uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const uint64_t h = unsigned(std::max(component.h_samp_factor, 1));
        const uint64_t v = unsigned(std::max(component.v_samp_factor, 1));
        blocks += (component.width_in_blocks + h - 1) / h * h * ((component.height_in_blocks + v - 1) / v * v);
    }
    return blocks * sizeof(JBLOCK);
}

// The rows whose data the file held in full, when it ended early: those of the last scan's
// rows of blocks read (a cut in a later scan of a progressive file leaves the rows below
// coarser, not empty, but not as the file meant them either).
int RowsRead(const TJpegDecompressor& d, int height) {
    const jpeg_decompress_struct& info = d.Info;
    const int blockRowHeight = info.max_v_samp_factor * DCTSIZE;
    int rows = int(std::min<uint64_t>(uint64_t(d.EndBlockRow) * blockRowHeight, uint64_t(height)));
    // Colour stored at half height is smoothed with its next row into the last picture row
    // above the cut, whose next row the file did not hold.
    bool halfHeightColour = false;
    for (int c = 0; c < info.num_components; ++c)
        halfHeightColour |= info.comp_info[c].v_samp_factor < info.max_v_samp_factor;
    if (rows > 0 && rows < height && halfHeightColour && info.do_fancy_upsampling) --rows;
    return rows;
}

// Refuses, before the library allocates anything of the picture's size, a picture or a
// coefficient store that would pass the picture memory limit, and keeps the library itself
// within that limit (beyond it, libjpeg stops with an error instead of allocating).
void CheckJpegMemory(jpeg_decompress_struct& info) {
    CheckPictureMemory(info.image_width, info.image_height, 24);
    const uint64_t picture = PictureBytes(info.image_width, info.image_height, 24);
    if (jpeg_has_multiple_scans(&info))
        CheckReadingMemory(picture + CoefficientBytes(info), info.image_width, info.image_height, 24);
    info.mem->max_memory_to_use = long(std::min<uint64_t>(PictureMemoryLimit(), uint64_t(LONG_MAX)));
}

// The rows from y down, which the file does not hold, as white paper.
void WhitenRowsFrom(TDIB& picture, int y) {
    for (; y < picture.Height(); ++y) std::memset(picture.ScanLine(y), 0xFF, size_t(picture.RowBytes()));
}

// Decodes into picture (already empty); answers false with the message on failure. A file
// that ends early is read as far as its data go, the rest left white, and says so through
// the reader warning.
bool DecodeJpeg(const uint8_t* data, size_t size, TDIB& picture, std::string& error) {
    TJpegDecompressor d;
    jpeg_decompress_struct& info = d.Info;
    info.err = AttachJpegErrors(d.Errors);
    d.Errors.Base.emit_message = NoteWarning;
    std::vector<uint8_t> row;  // allocated before the jump point: never reallocated after it
    if (setjmp(d.Errors.Escape)) {
        error = d.Errors.Message;
        return false;
    }
    jpeg_create_decompress(&info);
    d.Created = true;
    info.client_data = &d;
    d.Progress.progress_monitor = LimitScans;
    info.progress = &d.Progress;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    CheckJpegMemory(info);
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    bool inverted = cmyk && info.saw_Adobe_marker;
#ifdef JCS_EXTENSIONS
    // libjpeg-turbo writes blue, green, red itself: the rows are decoded into the picture.
    const bool direct = !cmyk;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
#else
    const bool direct = false;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
#endif
    jpeg_start_decompress(&info);
    const int width = int(info.output_width), height = int(info.output_height);
    const int components = info.output_components;
    picture.SetSize(width, height, 24);
    if (picture.Empty()) {
        error = "Empty JPEG image";
        return false;
    }
    uint8_t* top = picture.TopRow();
    const int step = picture.RowStep();
    // A file with one scan is read as its rows are decoded: once its data have ended, the
    // rest would only be made up.
    const bool oneScan = !jpeg_has_multiple_scans(&info);
    if (!direct) row.resize(size_t(width) * components);
    while (info.output_scanline < info.output_height && !(oneScan && d.EndedEarly)) {
        const int y = int(info.output_scanline);
        if (direct) {
            JSAMPROW rows[16];
            const int count = std::min(16, height - y);
            for (int i = 0; i < count; ++i) rows[i] = top + int64_t(y + i) * step;
            jpeg_read_scanlines(&info, rows, JDIMENSION(count));
            continue;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        uint8_t* out = top + int64_t(y) * step;
        const uint8_t* in = row.data();
        for (int x = 0; x < width; ++x, in += components, out += 3) {
            if (cmyk) {
                out[2] = CmykChannel(in[0], in[3], inverted);
                out[1] = CmykChannel(in[1], in[3], inverted);
                out[0] = CmykChannel(in[2], in[3], inverted);
            } else {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
    }
    if (d.EndedEarly) {
        const int read = RowsRead(d, height);
        // Multi-scan files leave no row unset; a single scan stops where its data did.
        if (oneScan) WhitenRowsFrom(picture, read);
        jpeg_abort_decompress(&info);
        // A later scan of a multi-scan file adds to rows the first scans already gave.
        ReportEarlyEnd(read, height, !oneScan && d.EndScan > 1);
        return true;
    }
    jpeg_finish_decompress(&info);
    return true;
}

// The Orientation entry of the first directory of an Exif block (a TIFF structure after
// "Exif\0\0"); 0 when the block holds none that is readable.
uint8_t ExifBlockOrientation(const uint8_t* block, size_t size) {
    if (size < 14 || std::memcmp(block, "Exif\0\0", 6) != 0) return 0;
    const uint8_t* tiff = block + 6;
    const size_t length = size - 6;
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 0;
    auto get16 = [big](const uint8_t* p) { return big ? BE16(p) : LE16(p); };
    auto get32 = [big](const uint8_t* p) { return big ? BE32(p) : LE32(p); };
    if (get16(tiff + 2) != 42) return 0;
    const uint64_t directory = get32(tiff + 4);
    if (directory + 2 > length) return 0;
    const uint32_t entries = get16(tiff + directory);
    for (uint64_t i = 0, at = directory + 2; i < entries && at + 12 <= length; ++i, at += 12) {
        const uint8_t* e = tiff + at;
        if (get16(e) != 0x0112) continue;
        // SHORT, count 1: the value sits in the first two bytes of the value field.
        if (get16(e + 2) != 3 || get32(e + 4) < 1) return 0;
        const uint32_t value = get16(e + 8);
        return value >= 1 && value <= 8 ? uint8_t(value) : 0;
    }
    return 0;
}

}  // namespace

uint8_t JpegOrientation(const uint8_t* data, size_t size) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 0;
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return 0;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return 0;  // the scan begins: no Exif block came
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size) return 0;
        if (marker == 0xE1) {
            const uint8_t found = ExifBlockOrientation(data + at + 4, length - 2);
            if (found) return found;
        }
        at += 2 + length;
    }
    return 0;
}

std::unique_ptr<TDIB> ReadJpegMemory(const uint8_t* data, size_t size) {
    auto picture = std::make_unique<TDIB>();
    std::string error;
    if (!DecodeJpeg(data, size, *picture, error))
        throw EInvalidGraphic(Format("Cannot load image. Invalid or unexpected JPEG image format. (%s)", error));
    return picture;
}

namespace {

// Reads the header through libjpeg from an open file; false with the message on failure.
bool ReadJpegHeader(FILE* file, TJpegFileSize& size, std::string& error) {
    TJpegDecompressor d;
    d.Info.err = AttachJpegErrors(d.Errors);
    if (setjmp(d.Errors.Escape)) {
        error = d.Errors.Message;
        return false;
    }
    jpeg_create_decompress(&d.Info);
    d.Created = true;
    jpeg_stdio_src(&d.Info, file);
    jpeg_save_markers(&d.Info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&d.Info, TRUE);
    size.Width = int(d.Info.image_width);
    size.Height = int(d.Info.image_height);
    for (jpeg_saved_marker_ptr m = d.Info.marker_list; m && !size.Orientation; m = m->next)
        if (m->marker == JPEG_APP0 + 1) size.Orientation = ExifBlockOrientation(m->data, m->data_length);
    return true;
}

}  // namespace

TJpegFileSize ReadJpegFileSize(const std::string& fileName) {
    FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file) throw EFOpenError(Format("Cannot open file \"%s\".", fileName));
    TJpegFileSize size;
    std::string error;
    const bool read = ReadJpegHeader(file, size, error);
    std::fclose(file);
    if (!read) throw EInvalidGraphic(Format("Cannot load image. Invalid or unexpected JPEG image format. (%s)", error));
    return size;
}

std::unique_ptr<TDIB> ReadJpegFile(const std::string& fileName, uint8_t* orientation) {
    std::vector<uint8_t> bytes = ReadWholeFile(fileName);
    if (orientation) *orientation = JpegOrientation(bytes.data(), bytes.size());
    return ReadJpegMemory(bytes.data(), bytes.size());
}

}  // namespace tilvorn
