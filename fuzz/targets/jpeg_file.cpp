// Arbitrary bytes read as a JPEG file through libjpeg, as the ".jpg" branch reads them, under
// the fuzz picture limit: a header that would have libjpeg allocate more than the limit (a
// picture, or the coefficients of a file of several scans) must be refused before it does,
// or the fuzzer's memory limit ends the run.
#include <cstddef>
#include <cstdint>

#include "core/Exceptions.h"
#include "readers/JpegFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tilvorn::JpegOrientation(data, size);
    try {
        tilvorn::ReadJpegMemory(data, size);
    } catch (const tilvorn::Exception&) {}
    return 0;
}
