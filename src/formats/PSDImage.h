// The merged (flattened) image of Adobe Photoshop files, version 1; layers are skipped.
#pragma once
#include "readers/ImageReaders.h"

namespace tilvorn {

// Grey and indexed pictures go through ReadIndexedRows and the colour models through
// ReadColourPlanes; a picture of unknown mode is sized but left unread.
class TPSDGraphic : public TFormatReader<TPSDGraphic> {
public:
    static constexpr std::string_view kClassName = "TPSDGraphic";
    static bool ProbeContent(TStream& stream);

protected:
    std::string_view FormatName() const override;
    bool ReadHeader(TStream& stream, uint32_t imageIndex) override;
    void DecodeImage(TStream& stream) override;

private:
    void SetUpConverter();
    void ReadPaletteSection(TStream& stream);
    // Reads the first channel of grey and indexed pictures; 16-bit rows are reduced through the
    // converter.
    void ReadIndexedRows(TStream& stream, const std::vector<uint16_t>& rowCounts);
    // Alpha pictures are read whole (ReadWholePlanes) so the matting test sees every pixel; other
    // pictures are read a row of each plane at a time (ReadPlaneRows).
    void ReadColourPlanes(TStream& stream, const std::vector<uint16_t>& rowCounts);
    void ReadPlaneRows(TStream& stream, const std::vector<uint16_t>& rowCounts);
    void ReadWholePlanes(TStream& stream, const std::vector<uint16_t>& rowCounts);
};

}  // namespace tilvorn
