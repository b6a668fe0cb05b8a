// Kodak Photo-CD image packs: the Base resolution (768 × 512), luminance and two
// half-resolution chroma planes in the Photo YCC colour space, turned upright.
#pragma once
#include "readers/ImageReaders.h"

namespace tilvorn {

class TPCDGraphic : public TFormatReader<TPCDGraphic> {
public:
    static constexpr std::string_view kClassName = "TPCDGraphic";
    static bool ProbeContent(TStream& stream);

protected:
    std::string_view FormatName() const override;
    bool ReadHeader(TStream& stream, uint32_t imageIndex) override;
    void DecodeImage(TStream& stream) override;
    /// The Base image, whatever the pack holds beside it.
    uint32_t ImageToRead() const override;
    /// A file that is no image pack leaves the bitmap empty.
    bool RefusesUnknownHeader() const override { return false; }
};

}  // namespace tilvorn
