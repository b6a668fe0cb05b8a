// A composed sheet as a JPEG file: encoded at quality 100 into memory that a run keeps from
// sheet to sheet, then written beside its final name and renamed, so that the name never
// holds half a sheet.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/PictureMemory.h"
#include "image/DIB.h"

namespace tilvorn {

/// A sheet's encoded bytes in picture memory, whose room is kept from sheet to sheet. Room is
/// not cleared when it is taken: a fresh block is all 0, and its pages are taken only as far
/// as the bytes are written.
class TSheetBytes {
public:
    uint8_t* data() { return block_.get(); }
    const uint8_t* data() const { return block_.get(); }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    /// Keeps the first bytes; more than the room holds moves them to a block of its own.
    void resize(size_t size);

private:
    TPictureBlock block_;
    size_t size_ = 0, capacity_ = 0;
};

/// Encodes the sheet as a baseline three-component JPEG at quality 100. A set stop ends the
/// encoding between bands of rows with EAbort.
TSheetBytes EncodeSheetJpeg(const TDIB& sheet, const std::atomic<bool>* stop = nullptr);
/// The same into bytes, whose memory is used again (a run encodes sheet after sheet into the
/// same few buffers).
void EncodeSheetJpeg(const TDIB& sheet, TSheetBytes& bytes, const std::atomic<bool>* stop = nullptr);
/// Writes bytes through the atomic writer (core/Files.h): under a temporary name beside
/// fileName, renamed when complete, so the name never holds half a file; an existing file is
/// replaced. Raises EFCreateError or EWriteError with the system's reason.
void WriteFileBeside(const TSheetBytes& bytes, const std::string& fileName);
/// Writes the encoded sheet to a temporary file beside fileName and renames it, so the name
/// never holds half a sheet; an existing file is replaced. Raises EFCreateError or
/// EWriteError with the system's reason.
void WriteSheetJpeg(TDIB& sheet, const std::string& fileName);

}  // namespace tilvorn
