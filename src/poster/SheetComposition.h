// Composing one sheet image of a page: white paper, the guide lines, and the page's part of
// the picture enlarged (interpolated, or stretched and box-blurred), with the page's labels
// when the assembly aids are on.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "core/PictureMemory.h"
#include "image/DIB.h"
#include "poster/Enlarge.h"
#include "poster/SheetLayout.h"

namespace tilvorn {

/// The blur radius of the fragments: half the whole enlargement factor.
int FragmentBlurRadius(const TSheetLayout& layout);

/// Composes page into sheet (made sheet-sized at colorDepth bits: 32, 24 or 8 grey), the
/// picture enlarged as layout.Enlargement says. step(1) after the fragment is cut, step(2)
/// after it is blurred, step(3) after the copy (smooth enlargement: all three once the page
/// window is drawn). A set stop ends the work between bands of rows with EAbort. The picture is
/// only read once PrepareForSheets has run, so sheets may be composed from it on several threads.
/// scratch, when given, keeps the working images from sheet to sheet of a run.
struct TSheetScratch;
void ComposeSheet(const TSheetLayout& layout, TDIB& picture, int64_t page, int colorDepth, TDIB& sheet,
                  const std::function<void(int)>& step = {}, const std::atomic<bool>* stop = nullptr,
                  TSheetScratch* scratch = nullptr);
/// What composing a sheet works in besides the sheet: the picture's part of the page for the
/// smooth enlargement, the fragment for the block enlargement. Memory fresh from the system
/// costs a page fault for every few kilobytes, so a run of sheets takes it once.
struct TSheetScratch {
    TPictureWords SourceWords;
    TDIB Fragment;
};
/// Unpacks a picture whose rows are still packed (RLE) or not yet laid out, once, before any
/// sheet reads it.
void PrepareForSheets(TDIB& picture);

}  // namespace tilvorn
