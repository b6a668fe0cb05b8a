// What an output run is weighed by before its first sheet: the sheet image must fit the
// memory one picture may take, and none of the files it writes may be the picture the
// poster is made from (the user would lose it), whatever name leads to it.
#pragma once
#include <string>
#include <vector>

#include "poster/SheetLayout.h"

namespace tilvorn {

/// Raises EOutOfMemory when one sheet image of the layout at colorDepth bits would pass the
/// picture memory limit, naming the sheet (not the picture, which may be small) and what to
/// change.
void CheckSheetMemory(const TSheetLayout& layout, int colorDepth);

/// The sheet files a save run writes for pages under base, the map sheet first with labels.
std::vector<std::string> SheetFileNames(const TSheetLayout& layout, const std::vector<int>& pages,
                                        const std::string& base);

/// Raises EFCreateError, before anything is written, when one of outputs is pictureFile
/// itself: the same path, a hard link to it or a symbolic link to it. An empty pictureFile
/// (a scanned or pasted picture) has no file to spare.
void RefuseOutputOverPicture(const std::vector<std::string>& outputs, const std::string& pictureFile);

}  // namespace tilvorn
