// What the window says after a run and about a page list, in both shipped languages.
#include <gtest/gtest.h>

#include "poster/Feedback.h"

namespace tilvorn {
namespace {

constexpr auto kEn = TTextLanguage::English;
constexpr auto kRu = TTextLanguage::Russian;

// Each case pairs a run report (kind, how it ended, sheets chosen, sheets done, a flag, then a
// target) with the exact sentence RunSummary gives. For sheets the target's last path part becomes
// the file name and the rest the folder. A cancelled PDF reports that no file was written, and
// zero chosen sheets gives a sentence without counts.
TEST(Feedback, ARunSaysWhatWasDoneAndWhere) {
    struct Case {
        TRunReport report;
        TTextLanguage language;
        const char* says;
    };
    const Case cases[] = {
        {{TRunKind::Sheets, TRunEnd::Finished, 18, 18, false, "/home/ana/posters/wall"},
         kEn,
         "18 of 18 sheets saved in /home/ana/posters as wall(column;row).JPG"},
        {{TRunKind::Sheets, TRunEnd::Finished, 18, 18, false, "/home/ana/posters/wall"},
         kRu,
         "Сохранено листов: 18 из 18 в /home/ana/posters, имена wall(столбец;строка).JPG"},
        {{TRunKind::Print, TRunEnd::Cancelled, 18, 7, false, "Office"},
         kEn,
         "Cancelled. 7 of 18 print jobs sent to Office"},
        {{TRunKind::Print, TRunEnd::Cancelled, 18, 7, false, "Office"},
         kRu,
         "Отменено. Отправлено заданий: 7 из 18 на принтер Office"},
        {{TRunKind::Print, TRunEnd::Finished, 4, 4, true, "Office"},
         kEn,
         "4 of 4 print jobs sent to Office; the assembly map went first"},
        {{TRunKind::Pdf, TRunEnd::Finished, 6, 6, true, "/tmp/p.pdf"},
         kEn,
         "PDF file written: /tmp/p.pdf, 6 of 6 sheets"},
        {{TRunKind::Pdf, TRunEnd::Cancelled, 6, 2, false, "/tmp/p.pdf"},
         kEn,
         "Cancelled. No PDF file was written: 2 of 6 sheets were done"},
        {{TRunKind::Sheets, TRunEnd::Failed, 9, 3, false, "/full/disk/w"},
         kEn,
         "Stopped by an error. 3 of 9 sheets saved in /full/disk as w(column;row).JPG"},
        {{TRunKind::Sheets, TRunEnd::Finished, 0, 0, false, "/x/w"}, kEn, "No sheet is chosen: nothing was made."},
    };
    // Every language and ending is compared exactly, so any change in wording breaks this test.
    for (const Case& c : cases) EXPECT_EQ(RunSummary(c.report, c.language), c.says);
}

// OutputFolder drops the last part of the target path. A print target is a printer name, not a
// path, so it gives an empty folder.
TEST(Feedback, FilesGoToTheFolderOfTheirName) {
    EXPECT_EQ(OutputFolder({TRunKind::Sheets, TRunEnd::Finished, 1, 1, false, "/srv/out/wall.jpg"}), "/srv/out");
    EXPECT_EQ(OutputFolder({TRunKind::Pdf, TRunEnd::Finished, 1, 1, false, "/srv/p.pdf"}), "/srv");
    EXPECT_EQ(OutputFolder({TRunKind::Print, TRunEnd::Finished, 1, 1, false, "Office"}), "");
}

// Only pages beyond the count are reported. "1-5,20" hints at 20 alone, and "17-25,30" with 18
// sheets trims its range to 19-25. Text naming no page is quoted back, a one-sheet poster says
// "one sheet", and Russian states the range 1–18. Valid or empty text gives no hint.
TEST(Feedback, APageListBeyondThePosterOrWithoutPagesGetsAHint) {
    struct Case {
        const char* text;
        int64_t pages;
        TTextLanguage language;
        const char* hint;
    };
    const Case cases[] = {
        {"20", 18, kEn, "No page 20: the poster has 18 sheets"},
        {"1-5,20", 18, kEn, "No page 20: the poster has 18 sheets"},
        {"17-25,30", 18, kEn, "No pages 19-25,30: the poster has 18 sheets"},
        {"abc", 18, kEn, "“abc” names no page: the poster has 18 sheets"},
        {"0", 1, kEn, "“0” names no page: the poster has one sheet"},
        {"20", 18, kRu, "Нет страницы 20: у плаката страницы 1–18"},
        {"abc", 18, kRu, "«abc» не называет ни одной страницы: у плаката страницы 1–18"},
        {"1-3,5", 18, kEn, ""},
        {"18", 18, kEn, ""},
        {"", 18, kEn, ""},
        {"2147483647", 18, kEn, "No page 2147483647: the poster has 18 sheets"},
    };
    for (const Case& c : cases) {
        // The set is parsed from the same text, so PageListHint sees both the raw words and the
        // pages they yield.
        TSetAsString pages;
        pages.SetAsString(c.text);
        EXPECT_EQ(PageListHint(c.text, pages, c.pages, c.language), c.hint) << c.text;
    }
}

}  // namespace
}  // namespace tilvorn
