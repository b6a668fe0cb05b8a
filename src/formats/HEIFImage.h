// HEIF pictures (HEIC from phones, AVIF) decoded by libheif: the primary image, with the
// rotation, mirroring and cropping its file asks for already applied.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "readers/ImageReaders.h"

namespace tilvorn {

class THEIFGraphic : public TFormatReader<THEIFGraphic> {
public:
    static constexpr std::string_view kClassName = "THEIFGraphic";
    /// An ISO base media file whose ftyp box names a HEIF or AVIF brand.
    static bool ProbeContent(TStream& stream);

    THEIFGraphic();
    ~THEIFGraphic() override;

protected:
    std::string_view FormatName() const override;
    /// The ftyp box names the format; libheif's parse of the file is kept for the decoding,
    /// and what it could not understand is said there, in libheif's words.
    bool ReadHeader(TStream& stream, uint32_t imageIndex) override;
    void DecodeImage(TStream& stream) override;

private:
    /// The rest of the stream, which libheif reads as a whole.
    std::vector<uint8_t> ReadWholeStream(TStream& stream);

    struct TParsed;
    std::unique_ptr<TParsed> parsed_;
};

}  // namespace tilvorn
