// The Photo-CD reader's Base image, reached directly. A real image pack keeps its Base image
// 192 KiB into the file, beyond what the fuzzer grows its inputs to, so the input is laid out
// as a file instead: byte 0 picks an image pack or an overview file and whether the file is
// cut short, byte 1 is the rotation byte, bytes 2-3 the count of images; the rest fills the
// planes of the Base image, over and over. Its 768 × 512 pixels pass the fuzz programs'
// picture limit, so this target allows them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Exceptions.h"
#include "core/PictureMemory.h"
#include "core/Streams.h"
#include "formats/PCDImage.h"

namespace {

constexpr size_t kSector = 2048;
constexpr size_t kPlanes = 768 * 512 * 3 / 2;  // two luminance rows and two half rows of chroma per pair

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    tilvorn::SetPictureMemoryLimit(uint64_t(2) << 20);
    const bool overview = data[0] & 1;
    const size_t start = (overview ? 5 : 96) * kSector;
    std::vector<uint8_t> file(start + kPlanes, 0);
    if (overview)
        std::memcpy(file.data(), "PCD_OPA", 7);
    else
        std::memcpy(file.data() + kSector, "PCD_IPI", 7);
    file[3586] = data[1];
    file[10] = data[2];
    file[11] = data[3];
    if (size > 4)
        for (size_t i = 0; i < kPlanes; ++i) file[start + i] = data[4 + i % (size - 4)];
    // A file cut short somewhere in its planes, where byte 0 says.
    if (data[0] & 2) file.resize(start + kPlanes * (data[0] >> 2) / 64);
    tilvorn::TCustomMemoryStream stream(file.data(), int64_t(file.size()));
    tilvorn::TPCDGraphic reader;
    try {
        tilvorn::TPCDGraphic::ProbeStream(stream);
        reader.ReadImage(stream);
        if (!reader.Empty()) reader.ScanLine(reader.Height() - 1);
    } catch (const tilvorn::Exception&) {}
    return 0;
}
