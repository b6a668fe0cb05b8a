// Dr. Halo CUT images: 8-bit run-length coded rows whose colours come from a companion
// palette file of the same name with the extension ".pal". A CUT file has no signature, so
// the content probe never picks this reader; callers create it directly.
#pragma once
#include <string>

#include "readers/ImageReaders.h"

namespace tilvorn {

class TCUTGraphic : public TFormatReader<TCUTGraphic> {
public:
    static constexpr std::string_view kClassName = "TCUTGraphic";
    static bool ProbeContent(TStream& stream);

    /// The palette file of the current load (the file's name with ".pal"); empty when
    /// reading from a stream alone.
    std::string PaletteFileName() const;

protected:
    std::string_view FormatName() const override;
    bool ReadHeader(TStream& stream, uint32_t imageIndex) override;
    void DecodeImage(TStream& stream) override;

private:
    TPalette ReadPaletteFile() const;
};

}  // namespace tilvorn
