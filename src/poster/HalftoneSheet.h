// The dots effect on the poster's sheets: the poster in millimetres as the sheet layout gives
// it, and where a page's window lies on its sheet.
#pragma once
#include "image/DIB.h"
#include "poster/Halftone.h"
#include "poster/SheetLayout.h"

namespace tilvorn {

/// The poster as the dots effect sees it: its size in millimetres from its pixels and the
/// sheet's resolution, filled by the picture, with the layout's settings.
THalftonePoster HalftonePosterOf(const TSheetLayout& layout, const TDIB& picture);

/// Where a page's window of the poster lies on its sheet: the page window, poster pixel
/// (K, I) at the window's top-left corner.
THalftoneTarget HalftoneTargetOf(const TSheetLayout& layout, const TPageRegion& region);

}  // namespace tilvorn
