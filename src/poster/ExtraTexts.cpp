/*
 * Holds the interface texts that sit outside the language files, as a table of rows that pair each
 * TExtraText key with a Russian and an English string, and tells which of the two languages a
 * loaded set of interface texts is in. LanguageOf inspects the bytes of one entry of a
 * TInterfaceTexts; ExtraText then takes that language and a key and returns the matching string
 * from the table. The table is a constant built once at namespace scope, so the references
 * ExtraText hands out stay valid for the program's run and callers need not copy them.
 */
#include "poster/ExtraTexts.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace tilvorn {

namespace {

// One line of the table: a key and its two translations, kept side by side so a lookup by key
// yields both at once.
struct TExtraTextRow {
    // The key ExtraText searches by; the row's position in the table carries no meaning.
    TExtraText text;
    // Some strings carry numbered placeholders such as %1 and line breaks written as \n; a
    // translation may use the numbers in its own order, as PosterSummary does, where the Russian
    // gives the sheet size %6 × %7 before the count %3 × %4 = %5 and the English gives it after.
    std::string russian;
    // Also the answer for any language that is not Russian.
    std::string english;
};

// std::array deduces its element type and count from the rows, so adding a row needs no size to be
// changed. Rows need not follow the enum's order, because lookup is by key and not by position.
// Each TExtraText value that ExtraText is called with needs a row here, or the call throws.
const std::array kExtraTexts = {
    TExtraTextRow{TExtraText::SmoothEnlargement, "Плавное увеличение", "Smooth enlargement"},
    TExtraTextRow{TExtraText::BlocksEnlargement, "Увеличение блоками", "Blocks enlargement"},
    TExtraTextRow{TExtraText::SheetWindowTitle, "Лист", "Sheet"},
    TExtraTextRow{TExtraText::CancelSheet, "Отмена", "Cancel"},
    TExtraTextRow{TExtraText::A3Portrait, "A3 - книжный", "A3 - portrait"},
    TExtraTextRow{TExtraText::A3Landscape, "A3 - альбомный", "A3 - landscape"},
    TExtraTextRow{TExtraText::A5Portrait, "A5 - книжный", "A5 - portrait"},
    TExtraTextRow{TExtraText::A5Landscape, "A5 - альбомный", "A5 - landscape"},
    TExtraTextRow{TExtraText::LetterPortrait, "Letter - книжный", "Letter - portrait"},
    TExtraTextRow{TExtraText::LetterLandscape, "Letter - альбомный", "Letter - landscape"},
    TExtraTextRow{TExtraText::LegalPortrait, "Legal - книжный", "Legal - portrait"},
    TExtraTextRow{TExtraText::LegalLandscape, "Legal - альбомный", "Legal - landscape"},
    TExtraTextRow{TExtraText::TabloidPortrait, "Tabloid - книжный", "Tabloid - portrait"},
    TExtraTextRow{TExtraText::TabloidLandscape, "Tabloid - альбомный", "Tabloid - landscape"},
    TExtraTextRow{TExtraText::SourceModeHint, "Откуда берётся картинка: файл, сканер или буфер обмена",
                  "Where the picture comes from: a file, a scanner or the clipboard"},
    TExtraTextRow{TExtraText::OutputModeHint, "Куда идёт плакат: на принтер или в файлы листов заданного размера",
                  "Where the poster goes: to the printer, or to files of sheets of a size you type"},
    TExtraTextRow{TExtraText::SheetSetUpHint, "Размер и разрешение листа, на которые плакат режется в файлы",
                  "Size and resolution of the sheets the poster is cut into for saving to files"},
    TExtraTextRow{TExtraText::PrintHint, "Напечатать выбранные страницы на принтере",
                  "Print the chosen pages on the printer"},
    TExtraTextRow{TExtraText::PrintOffInSheetModeHint,
                  "В режиме листа печать выключена: страницы сохраняются в файлы. Полоса над кнопкой листа "
                  "возвращает принтер",
                  "Printing is off in sheet mode: the pages are saved to files. The bar above the sheet button "
                  "brings the printer back"},
    TExtraTextRow{TExtraText::PrintOffWithoutPrinterHint,
                  "Печать выключена: принтер не установлен. Страницы можно сохранить в файлы",
                  "Printing is off: no printer is installed. The pages can be saved to files"},
    TExtraTextRow{TExtraText::CancelRunHint, "Отменить операцию", "Cancel the operation"},
    TExtraTextRow{TExtraText::AssemblyLabels, "Метки и схема сборки", "Assembly labels and map"},
    TExtraTextRow{TExtraText::PosterSummary,
                  "Плакат %1 × %2 мм; листы %6 × %7 мм: %3 × %4 = %5; %8 точек картинки на дюйм",
                  "Poster %1 × %2 mm; %3 × %4 = %5 sheets of %6 × %7 mm; %8 picture pixels per inch"},
    TExtraTextRow{TExtraText::SoftPrint, "меньше 100 на дюйм: отпечаток будет нерезким",
                  "below 100 per inch: the print will look soft"},
    TExtraTextRow{TExtraText::OpenHint, "Открыть файл картинки или документа", "Open a picture or document file"},
    TExtraTextRow{TExtraText::ScanHint, "Отсканировать картинку", "Scan a picture"},
    TExtraTextRow{TExtraText::PasteHint, "Взять картинку из буфера обмена", "Take the picture on the clipboard"},
    TExtraTextRow{TExtraText::SaveHint,
                  "Сохранить выбранные страницы в файлы JPEG, по файлу на лист; в один файл PDF: Ctrl+Shift+S",
                  "Save the chosen pages as JPEG files, one per sheet; as one PDF file: Ctrl+Shift+S"},
    TExtraTextRow{TExtraText::HelpHint, "Руководство пользователя", "User guide"},
    TExtraTextRow{TExtraText::DefaultsHint,
                  "Начать с настроек по умолчанию: забыть запомненные папки, лист, отступы, нахлёст и выбор вывода",
                  "Start from the defaults: forget the remembered folders, sheet, margins, overlaps and output "
                  "choices"},
    TExtraTextRow{TExtraText::WebPageHint, "Сайт программы: %1", "The program's web page: %1"},
    TExtraTextRow{TExtraText::EmptyPreview,
                  "Откройте картинку: кнопка «Открыть» или Ctrl+O,\nперетащите сюда файл картинки\nили вставьте её "
                  "клавишами Ctrl+V.",
                  "Open a picture: the Open button or Ctrl+O,\ndrop a picture file here,\nor paste one with Ctrl+V."},
    TExtraTextRow{TExtraText::SourceFile, "Источник: файл", "Source: file"},
    TExtraTextRow{TExtraText::SourceScanner, "Источник: сканер", "Source: scanner"},
    TExtraTextRow{TExtraText::SourceClipboard, "Источник: буфер", "Source: clipboard"},
    TExtraTextRow{TExtraText::OutputPrinter, "Вывод: принтер", "Output: printer"},
    TExtraTextRow{TExtraText::OutputSheet, "Вывод: файлы", "Output: files"},
    TExtraTextRow{TExtraText::GuideTitle, "Tilvorn: руководство пользователя", "Tilvorn user guide"},
    TExtraTextRow{TExtraText::GuideMissing, "Руководство пользователя не установлено: нет файла %1.",
                  "The user guide is not installed: %1 is missing."},
    TExtraTextRow{TExtraText::NoBrowser, "Не удалось запустить браузер. Сайт программы:\n%1",
                  "No web browser could be started. The program's web page is:\n%1"},
    TExtraTextRow{TExtraText::DefaultsQuestion,
                  "Забыть запомненный выбор и вернуться к настройкам по умолчанию? До следующего запуска ничего не "
                  "будет запоминаться.",
                  "Forget the remembered choices and go back to the defaults? Nothing is kept until the program "
                  "starts again."},
    TExtraTextRow{TExtraText::DefaultsDone, "Настройки по умолчанию; до следующего запуска ничего не запоминается.",
                  "Back to the defaults; nothing is kept until the next start."},
    TExtraTextRow{TExtraText::OpenFailed, "Не удалось открыть %1:\n%2", "Cannot open %1:\n%2"},
    TExtraTextRow{TExtraText::NothingChosen, "Не выбрано ни одного листа: ничего не сделано.",
                  "No sheet is chosen: nothing was made."},
    TExtraTextRow{TExtraText::RunCancelled, "Отменено.", "Cancelled."},
    TExtraTextRow{TExtraText::RunFailed, "Остановлено ошибкой.", "Stopped by an error."},
    TExtraTextRow{TExtraText::SheetsSaved, "Сохранено листов: %1 из %2 в %3, имена %4(столбец;строка).JPG",
                  "%1 of %2 sheets saved in %3 as %4(column;row).JPG"},
    TExtraTextRow{TExtraText::PdfWritten, "Записан файл PDF %1: листов %2 из %3",
                  "PDF file written: %1, %2 of %3 sheets"},
    TExtraTextRow{TExtraText::PdfNotWritten, "Файл PDF не записан: готово листов %1 из %2",
                  "No PDF file was written: %1 of %2 sheets were done"},
    TExtraTextRow{TExtraText::JobsSent, "Отправлено заданий: %2 из %3 на принтер %1", "%2 of %3 print jobs sent to %1"},
    TExtraTextRow{TExtraText::MapFirst, "первой шла схема сборки", "the assembly map went first"},
    TExtraTextRow{TExtraText::OpenFolder, "Открыть папку", "Open the folder"},
    TExtraTextRow{TExtraText::PosterHasSheets, "у плаката страницы 1–%1", "the poster has %1 sheets"},
    TExtraTextRow{TExtraText::PosterHasOneSheet, "у плаката одна страница", "the poster has one sheet"},
    TExtraTextRow{TExtraText::NoPage, "Нет страницы %1: %2", "No page %1: %2"},
    TExtraTextRow{TExtraText::NoPages, "Нет страниц %1: %2", "No pages %1: %2"},
    TExtraTextRow{TExtraText::NamesNoPage, "«%1» не называет ни одной страницы: %2", "“%1” names no page: %2"},
    TExtraTextRow{TExtraText::EffectNone, "Без эффекта", "No effect"},
    TExtraTextRow{TExtraText::EffectDots, "Точки (растр)", "Dots (halftone)"},
    TExtraTextRow{TExtraText::DotPitchSuffix, " мм", " mm"},
    TExtraTextRow{TExtraText::DotsBlack, "Чёрные точки", "Black dots"},
    TExtraTextRow{TExtraText::DotsOneColour, "Точки одного цвета", "Dots of one colour"},
    TExtraTextRow{TExtraText::DotsPictureColours, "Цвета картинки", "The picture's colours"},
    TExtraTextRow{TExtraText::DotsCmyk, "CMYK (четыре растра)", "CMYK (four screens)"},
    TExtraTextRow{TExtraText::DotsRound, "Круглые", "Round"},
    TExtraTextRow{TExtraText::DotsSquare, "Квадратные", "Square"},
    TExtraTextRow{TExtraText::DotColourTitle, "Цвет точек", "Colour of the dots"},
};

// A byte of a UTF-8 sequence that starts a Cyrillic letter (U+0400..U+04FF).
bool StartsCyrillic(unsigned char byte) { return byte == 0xD0 || byte == 0xD1 || byte == 0xD2 || byte == 0xD3; }

}  // namespace

// Decides the language by content: if any byte of the open button's caption is a UTF-8 lead byte
// in 0xD0..0xD3, the texts count as Russian. Continuation bytes lie in 0x80..0xBF, so only the
// first byte of a two-byte character can match. For example, a caption of plain ASCII letters, or
// a Latin caption whose accented letters have the lead byte 0xC3, has no such byte and yields
// English.
TTextLanguage LanguageOf(const TInterfaceTexts& texts) {
    // The open button's caption is the first entry of every language file.
    for (unsigned char byte : texts.Entry(kTextOpen))
        if (StartsCyrillic(byte)) return TTextLanguage::Russian;
    // Reached for any caption without a Cyrillic lead byte, an empty one included.
    return TTextLanguage::English;
}

// Finds the row by a linear search over the table, which stays cheap at its size, and returns a
// reference into the table rather than a copy.
const std::string& ExtraText(TExtraText text, TTextLanguage language) {
    // find_if stops at the first row with the key, so should a key appear twice, only its first
    // row is ever used.
    const auto row = std::find_if(kExtraTexts.begin(), kExtraTexts.end(),
                                  [text](const TExtraTextRow& candidate) { return candidate.text == text; });
    // A key with no row raises std::logic_error instead of yielding an empty string, so a missing
    // entry is reported rather than shown as a blank caption.
    if (row == kExtraTexts.end()) throw std::logic_error("an extra text without a row in the table");
    // Every language value other than Russian gets the English string.
    return language == TTextLanguage::Russian ? row->russian : row->english;
}

}  // namespace tilvorn
