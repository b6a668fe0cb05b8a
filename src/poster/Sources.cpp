/*
 * Reads picture files for the window and the command line. ReadPictureThroughReaders is tried
 * first, then a JPEG, bitmap or document branch chosen by extension, and the picture is turned
 * upright by the orientation the file names. Documents give no picture, and the Open and Load
 * functions then fall back to the document renderer. TPictureOrigin records the file and whether
 * its own JPEG data may be embedded. ReadPictureFileSize follows the same branches without
 * building a TDIB.
 */
#include "poster/Sources.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

#include "poster/ImageFiles.h"
#include "core/Exceptions.h"
#include "core/ByteOrder.h"
#include "core/Format.h"
#include "core/Streams.h"
#include "formats/AllFormats.h"
#include "readers/JpegFile.h"

namespace tilvorn {

// Caption and semicolon-separated patterns alternate, joined by '|': first the grouped image and
// document filters and the catch-all, then one entry per format.
const char* const kOpenDialogFilter =
    "Images format|"
    "*.BMP;*.DIB;*.RLE;*.JPG;*.JPEG;*.TIF;*.TIFF;*.fax;*.bw;*.rgb;*.rgba;*.sgi;*.tga;*.vst;*.icb;*.vda;*.win;*.pcx;*."
    "pcc;*.pcd;*.GIF;*.psd;*.pdd;*.png;*.heic;*.heif;*.avif"
    "|Documents format|*.DOC;*.XLS;*.PDF;*.DOCX;*.XLSX"
    "|All Format|*.*"
    "|BMP|*.BMP;*.DIB;*.RLE"
    "|JPEG|*.JPG;*.JPEG"
    "|TIFF image|*.TIF;*.TIFF"
    "|Fax Image|*.fax"
    "|SGI images|*.bw;*.rgb;*.rgba;*.sgi"
    "|Truevision images (TGA)|*.tga;*.vst;*.icb;*.vda;*.win"
    "|ZSoft Paintbrush images|*.pcx;*.pcc"
    "|Kodak Photo-CD images|*.pcd"
    "|CompuServe images (GIF)|*.GIF"
    "|Photoshop images (*.psd, *.pdd)|*.psd;*.pdd"
    "|Paintshop Pro images (*.psp)|*.psp"
    "|Portable network graphic images (*.png)|*.png"
    "|HEIF images (*.heic, *.heif, *.avif)|*.heic;*.heif;*.avif"
    "|MS Word Document|*.doc;*.docx"
    "|MS Excel Document|*.xls;*.xlsx";

namespace {

// The picture as the file stores it, and the orientation the file names for it.
std::unique_ptr<TDIB> ReadStoredPicture(const std::string& fileName, uint8_t& orientation, bool& jpegFile) {
    // A reader class in the outcome means a registered reader took the file and supplied the
    // orientation.
    RegisterStandardFormats();
    auto picture = std::make_unique<TDIB>();
    const TReaderOutcome outcome = ReadPictureThroughReaders(fileName, *picture);
    if (outcome.ReaderClass) {
        orientation = outcome.Properties.Orientation;
        return picture;
    }
    // Only a file no reader took reaches this branch. A document yields null, so callers hand the
    // file to the renderer.
    switch (ExtensionBranch(fileName)) {
        case TExtensionBranch::JPEG:
            // Only this branch marks the file as JPEG, so a file taken by a registered reader
            // leaves jpegFile false, whatever its format.
            jpegFile = true;
            return ReadJpegFile(fileName, &orientation);
        case TExtensionBranch::Bitmap:
            picture->LoadFromFile(fileName);
            LayBitmapFileOnWhite(*picture);
            return picture;
        case TExtensionBranch::Document:
            break;
    }
    return nullptr;
}

}  // namespace

// Every picture file comes through here, so a photo stands upright in the window and in
// tilvorn-cli alike, whatever format named its orientation.
std::unique_ptr<TDIB> ReadPictureFile(const std::string& fileName) {
    TPictureOrigin ignored;
    return ReadPictureFile(fileName, ignored);
}

std::unique_ptr<TDIB> ReadPictureFile(const std::string& fileName, TPictureOrigin& origin) {
    std::error_code ignored;
    // The error_code form answers false instead of throwing when the path cannot be examined, so
    // such a path goes on to the readers.
    if (std::filesystem::is_directory(fileName, ignored))
        throw EFOpenError(Format("Cannot open file \"%s\". It is a folder, not a picture file.", fileName));
    uint8_t orientation = 0;
    bool jpegFile = false;
    std::unique_ptr<TDIB> picture;
    // An EReadError is raised again with the file name added; other exceptions pass unchanged.
    try {
        picture = ReadStoredPicture(fileName, orientation, jpegFile);
    } catch (const EReadError& e) {
        // Readers raise it when the bytes stop before what the file declares.
        throw EReadError(Format("Cannot read file \"%s\": it ends early (%s).", fileName, e.what()));
    }
    if (picture) OrientUpright(*picture, orientation);
    // A PDF may embed the file's own JPEG data only where they show the picture as it stands.
    origin = {fileName, jpegFile && orientation <= 1};
    return picture;
}

void OpenPictureFile(TDocumentWindow& window, const std::string& fileName, platform::TDocumentRenderer& renderer) {
    TPictureOrigin ignored;
    OpenPictureFile(window, fileName, ignored, renderer);
}

void OpenPictureFile(TDocumentWindow& window, const std::string& fileName, TPictureOrigin& origin,
                     platform::TDocumentRenderer& renderer) {
    // Reading into a local origin means a throw from reading, replacing or rendering leaves the
    // caller's origin as it was.
    TPictureOrigin read;
    if (std::unique_ptr<TDIB> picture = ReadPictureFile(fileName, read))
        window.ReplaceSourceImage(std::move(picture));
    else
        RenderDocumentFile(window, fileName, renderer);
    origin = read;  // only once the window holds the new picture
}

std::unique_ptr<TDIB> LoadPictureFile(const std::string& fileName, platform::TDocumentRenderer& renderer) {
    TPictureOrigin ignored;
    return LoadPictureFile(fileName, ignored, renderer);
}

std::unique_ptr<TDIB> LoadPictureFile(const std::string& fileName, TPictureOrigin& origin,
                                      platform::TDocumentRenderer& renderer) {
    // Unlike OpenPictureFile, origin is written as soon as the file is read, even if the document
    // fallback or the empty check then throws.
    std::unique_ptr<TDIB> picture = ReadPictureFile(fileName, origin);
    if (!picture) picture = LoadDocumentPicture(fileName, renderer);
    if (!picture || picture->Empty()) throw EInvalidGraphic(fileName + " holds no picture");
    return picture;
}

namespace {

// Orientations 5 to 8 turn the picture a quarter: its width and height change places.
TPictureSize Upright(int width, int height, uint8_t orientation) {
    // A 4000×3000 picture with orientation 6 is 3000×4000 upright.
    if (orientation >= 5 && orientation <= 8) return {height, width};
    return {width, height};
}

// A bitmap file's size from its header: the core header's 16-bit sizes or the later headers'
// 32-bit ones (a negative height is a top-down bitmap of that many rows).
TPictureSize BitmapFileSize(const std::string& fileName) {
    TFileStream file(fileName, FileMode::OpenRead);
    uint8_t header[26] = {};
    const int64_t got = file.Read(header, sizeof header);
    // The 14-byte file header plus at least a 12-byte info header must be present and start with
    // BM; 26 bytes also cover the longer headers' width and height.
    if (got < 14 + 12 || header[0] != 'B' || header[1] != 'M')
        throw EInvalidGraphic(Format("Cannot read \"%s\": it holds no bitmap header.", fileName));
    // An info header size of 12 is the core header, whose 16-bit width and height lie at 18 and
    // 20.
    if (LE32(header + 14) == 12) return {LE16(header + 18), LE16(header + 20)};
    // The height is read signed into 64 bits so that its magnitude can be taken and capped at
    // INT32_MAX; -600 gives 600.
    const int64_t height = int32_t(LE32(header + 22));
    return {int(int32_t(LE32(header + 18))), int(std::min<int64_t>(height < 0 ? -height : height, INT32_MAX))};
}

}  // namespace

TPictureSize ReadPictureFileSize(const std::string& fileName, platform::TDocumentRenderer& renderer) {
    std::error_code ignored;
    if (std::filesystem::is_directory(fileName, ignored))
        throw EFOpenError(Format("Cannot open file \"%s\". It is a folder, not a picture file.", fileName));
    RegisterStandardFormats();
    // Only the image info is read through the file's reader class, and the unsigned 32-bit sizes
    // are capped at INT32_MAX before Upright may swap them.
    if (const TGraphicClass* readerClass = GlobalFormatRegistry().ClassForFile(fileName)) {
        std::unique_ptr<TReaderGraphic> reader = readerClass->Create();
        TFileStream file(fileName, FileMode::OpenRead);
        if (!reader->ReadImageInfo(file, 0))
            throw EInvalidGraphic(
                Format("Cannot load image. Invalid or unexpected %s image format.", std::string(readerClass->Name())));
        const TImageProperties& p = reader->Properties;
        return Upright(int(std::min<uint32_t>(p.ImageWidth, INT32_MAX)),
                       int(std::min<uint32_t>(p.ImageHeight, INT32_MAX)), p.Orientation);
    }
    // Without a reader class, the extension branches used for reading apply; bitmap sizes do not
    // pass through Upright, and documents ask the renderer.
    switch (ExtensionBranch(fileName)) {
        case TExtensionBranch::JPEG: {
            const TJpegFileSize size = ReadJpegFileSize(fileName);
            return Upright(size.Width, size.Height, size.Orientation);
        }
        case TExtensionBranch::Bitmap:
            return BitmapFileSize(fileName);
        case TExtensionBranch::Document:
            break;
    }
    const platform::TDocumentSize size = DocumentPictureSize(fileName, renderer);
    return {size.width, size.height};
}

}  // namespace tilvorn
