/*
 * Checks an output run before anything is written: the sheet image must fit the picture memory
 * limit, and no output may resolve to the source picture. SheetFileNames lists every file a save
 * run writes, with the map first when labels are on, so that RefuseOutputOverPicture can weigh the
 * whole list.
 */
#include "poster/OutputFiles.h"

#include <algorithm>

#include "core/Exceptions.h"
#include "core/Files.h"
#include "core/Format.h"
#include "core/PictureMemory.h"
#include "poster/Marks.h"

namespace tilvorn {

void CheckSheetMemory(const TSheetLayout& layout, int colorDepth) {
    // Negative sheet sizes count as zero, so the cast to unsigned never wraps round to a huge byte
    // count.
    const uint64_t bytes = PictureBytes(uint64_t(std::max(layout.SheetWidthPx, 0)),
                                        uint64_t(std::max(layout.SheetHeightPx, 0)), colorDepth);
    if (bytes <= PictureMemoryLimit()) return;
    // The DPI comes from the X resolution alone; 11.811 px/mm gives 299.9994, rounded to 300.
    const double dpi = layout.PxPerMmX * 25.4;
    throw EOutOfMemory(
        Format("One sheet of %d × %d printer pixels (%d DPI) takes %s at %d bits; one sheet may take "
               "at most %s. Choose a lower resolution or a smaller sheet.",
               layout.SheetWidthPx, layout.SheetHeightPx, int(dpi + 0.5), MemoryText(bytes), colorDepth,
               MemoryText(PictureMemoryLimit())));
}

std::vector<std::string> SheetFileNames(const TSheetLayout& layout, const std::vector<int>& pages,
                                        const std::string& base) {
    std::vector<std::string> names;
    // Room for every page plus the map name.
    names.reserve(pages.size() + 1);
    if (layout.Labels) names.push_back(MapFileName(base));
    for (int page : pages) names.push_back(SheetFileName(base, page, layout.Columns));
    return names;
}

void RefuseOutputOverPicture(const std::vector<std::string>& outputs, const std::string& pictureFile) {
    if (pictureFile.empty()) return;
    for (const std::string& output : outputs)
        if (SameFile(output, pictureFile))
            throw EFCreateError(
                Format("Cannot create file \"%s\". It is the picture \"%s\" the poster is made "
                       "from; writing it would destroy the picture. Choose another name.",
                       output, pictureFile));
}

}  // namespace tilvorn
