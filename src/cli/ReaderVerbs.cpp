// Verbs over the image readers: info (which reader takes a file and what it found).
#include <iostream>
#include <sstream>

#include "poster/Documents.h"
#include "poster/ImageFiles.h"
#include "cli/CliVerbs.h"
#include "cli/ReaderInput.h"
#include "poster/Sources.h"
#include "formats/AllFormats.h"
#include "readers/ImageReaders.h"
#include "readers/JpegFile.h"

namespace tilvorn::cli {

// Reads fileName with whatever loader LoadPictureFile picks and assigns the loaded picture into
// the caller's picture.
void ReadInputPicture(const std::string& fileName, TDIB& picture) { picture.Assign(*LoadPictureFile(fileName)); }

// Reads with one named reader instead of probing the content. The extension picks the registered
// class, the reader reads the file, and its image is laid on white into a local bitmap. Only then
// is the bitmap assigned, so picture keeps its old content if reading throws.
void ReadInputPictureWith(const std::string& readerExtension, const std::string& fileName, TDIB& picture) {
    // Registration comes first so that the registry lookup below can find the standard formats.
    RegisterStandardFormats();
    const TGraphicClass* readerClass = GlobalFormatRegistry().ClassForExtension(readerExtension);
    // A registered class that is not a reader is refused the same way as an unknown extension.
    if (!readerClass || !readerClass->IsReaderClass())
        throw EInvalidGraphic("No image reader is registered for \"" + readerExtension + "\"");
    std::unique_ptr<TReaderGraphic> reader = readerClass->Create();
    reader->ReadImageFile(fileName);
    TDIB made;
    LayReaderOnWhite(*reader, made);
    picture.Assign(&made);
}

namespace {

int RunInfo(const std::vector<std::string>& args);

// Registers the verb when the program starts. Its help text describes the probing done by RunInfo
// and the fallback done by PrintFallback.
const RegisterVerb kInfo{{"info", "Tell which image reader takes a file and what it found",
                          "Usage: tilvorn-cli info FILE\n\n"
                          "Asks the registered image readers, in their probing order, whether FILE's\n"
                          "content is their format, reads it with the first that says yes and prints\n"
                          "the reader's class, the picture's width and height, the reader's bitmap\n"
                          "depth and the image properties it found. A file that no reader recognises\n"
                          "is named by its extension as the window would take it: \".jpg\" and \".jpeg\"\n"
                          "as JPEG pictures, \".bmp\" as a bitmap file (read, with its size), any other\n"
                          "as a document. A picture whose file names an orientation (EXIF in JPEG\n"
                          "files, TIFF's Orientation tag) gets an \"Orientation:\" line: the window\n"
                          "and convert show it turned upright.",
                          &RunInfo}};

// Prefixes each line with two spaces and ends it with a newline, so a last line without one gets
// one. For example, "a\nb" becomes "  a\n  b\n", and empty text gives "".
std::string Indented(const std::string& text) {
    std::istringstream lines(text);
    std::string line, out;
    while (std::getline(lines, line)) out += "  " + line + "\n";
    return out;
}

// Named when the file names one: the window shows such a picture turned upright.
std::string OrientationLine(uint8_t orientation) {
    // Zero means the file named no orientation, so no line is printed.
    if (orientation == 0) return "";
    return "Orientation: " + std::to_string(orientation) + " (" + std::string(OrientationName(orientation)) + ")\n";
}

// Runs only after no reader recognised the content, so the extension alone decides the branch. A
// JPEG is decoded to report its size and orientation, and a bitmap is loaded for its size and bit
// count. A document only has its kind printed.
void PrintFallback(const std::string& fileName) {
    std::cout << "Reader: none recognises the content\n";
    switch (ExtensionBranch(fileName)) {
        case TExtensionBranch::JPEG: {
            std::cout << "By extension: JPEG picture\n";
            uint8_t orientation = 0;
            const std::unique_ptr<TDIB> picture = ReadJpegFile(fileName, &orientation);
            std::cout << "Width: " << picture->Width() << "\nHeight: " << picture->Height() << "\n"
                      << OrientationLine(orientation);
            break;
        }
        case TExtensionBranch::Bitmap: {
            std::cout << "By extension: bitmap file\n";
            TDIB bitmap;
            bitmap.LoadFromFile(fileName);
            std::cout << "Width: " << bitmap.Width() << "\nHeight: " << bitmap.Height()
                      << "\nBit count: " << bitmap.BitCount() << "\n";
            break;
        }
        case TExtensionBranch::Document:
            std::cout << "By extension: document\n";
            break;
    }
}

int RunInfo(const std::vector<std::string>& args) {
    // Any count of arguments other than exactly one is a usage error.
    if (args.size() != 1) return UsageError(*FindVerb("info"), "expects one FILE");
    const std::string& fileName = args[0];
    RegisterStandardFormats();
    // The class lookup probes this stream and the chosen reader then reads the same open stream,
    // so the file is opened only once.
    TFileStream file(fileName, FileMode::OpenRead);  // one opening for the probes and the read
    const TGraphicClass* readerClass = GlobalFormatRegistry().ClassForStream(file);
    std::cout << "File: " << fileName << "\n";
    // When no reader claims the content, the extension-based report is printed and the verb still
    // exits with 0.
    if (!readerClass) {
        PrintFallback(fileName);
        return 0;
    }
    std::unique_ptr<TReaderGraphic> reader = readerClass->Create();
    // The file name is passed along with the already-opened stream.
    reader->ReadOpenedFile(file, fileName);
    // The orientation line appears only for a nonzero value, placed before the indented property
    // list.
    std::cout << "Reader: " << readerClass->Name() << " (chosen by content)\n"
              << "Width: " << reader->Width() << "\nHeight: " << reader->Height()
              << "\nBit count: " << reader->BitCount() << "\n"
              << OrientationLine(reader->Properties.Orientation) << "Properties:\n"
              << Indented(DescribeProperties(reader->Properties));
    return 0;
}

}  // namespace

}  // namespace tilvorn::cli
