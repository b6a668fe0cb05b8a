// ZSoft Paintbrush files (PCX) and the screen captures that share their layout.
#pragma once
#include <array>

#include "readers/ImageReaders.h"

namespace tilvorn {

class TPCXGraphic : public TFormatReader<TPCXGraphic> {
public:
    static constexpr std::string_view kClassName = "TPCXGraphic";
    static bool ProbeContent(TStream& stream);

protected:
    std::string_view FormatName() const override;
    bool ReadHeader(TStream& stream, uint32_t imageIndex) override;
    void DecodeImage(TStream& stream) override;
    /// A header without the manufacturer byte leaves the bitmap empty.
    bool RefusesUnknownHeader() const override { return false; }

private:
    struct Header;
    class Lines;
    bool HasClosingPalette(TStream& stream) const;
    void ApplyPalette(TStream& stream, const Header& header, BitmapPixelFormat format);
    void TransferRows(Lines& lines, uint32_t lineSize, uint32_t planeBytes);

    std::array<uint8_t, 128> headerBytes_{};  // the file header as ReadHeader found it
};

}  // namespace tilvorn
