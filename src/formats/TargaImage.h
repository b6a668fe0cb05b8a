// Truevision Targa files: colour-mapped, true-colour and black-and-white images, stored
// plainly or run-length encoded.
#pragma once
#include <array>

#include "readers/ImageReaders.h"

namespace tilvorn {

class TTargaGraphic : public TFormatReader<TTargaGraphic> {
public:
    static constexpr std::string_view kClassName = "TTargaGraphic";
    /// Targa files have no signature: the probe judges the header's plausibility, the file's
    /// size included, and is asked after the readers of formats with one.
    static constexpr bool kProbesWithoutSignature = true;
    static bool ProbeContent(TStream& Stream);

protected:
    std::string_view FormatName() const override;
    bool ReadHeader(TStream& Stream, uint32_t ImageIndex) override;
    void DecodeImage(TStream& Stream) override;

private:
    std::array<uint8_t, 18> header_{};  // the file header as ReadHeader found it
};

}  // namespace tilvorn
