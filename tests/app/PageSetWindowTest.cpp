/*
 * Exercises the page list in the window: the edit field sEdit5, the All and None buttons, and
 * clicks on the preview. Each test starts the window, gives it a 3000 × 2000 picture, changes the
 * list by typing with a focus change or by clicking, then compares the shown text with
 * SetAsString1. The dimming test reads the green channel at cell centres computed with GridStep
 * and checks that PreviewRenders does not grow.
 */
#include <gtest/gtest.h>

#include "WindowSupport.h"
#include "view/DIBView.h"
#include "poster/Preview.h"

namespace tilvorn::test {
namespace {

TEST_F(WindowTest, PageListIsShownCanonicalOnceLeft) {
    Start();
    GivePicture(3000, 2000);
    struct Case {
        const char* typed;
        const char* shown;
    };
    // The text is only rewritten once focus leaves. "5,1-3,2" shows as "1-3,5" because 2 lies
    // inside 1-3 and the list is sorted. "1-3,,x,4" drops the empty and non-numeric items and
    // joins 4 onto 1-3. Reversed or open ranges give an empty list. 99 and very large ranges are
    // kept as typed.
    const Case cases[] = {
        {"5,1-3,2", "1-3,5"}, {"3,4", "3-4"}, {"7-7", "7"}, {"1-3,,x,4", "1-4"}, {" 2,6 ", "2"},
        {"5-3", ""},          {"-5", ""},     {"", ""},     {"99", "99"},        {"1-2000000000", "1-2000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(form->sEdit5, c.typed);
        LeaveFocus();
        EXPECT_EQ(S(form->sEdit5->text()), c.shown);
        EXPECT_EQ(form->SetAsString1.AsString(), c.shown);
    }
}

TEST_F(WindowTest, AllAndNoneButtons) {
    Start();
    GivePicture(3000, 2000);
    struct Case {
        const char* allCount;
        const char* all;
    };
    // sButton2 (All) builds "1-N" from the AllCount text, so "0" and the non-numeric "x" give an
    // empty list. sButton1 (None) then clears both the field and the set.
    const Case cases[] = {{"12", "1-12"}, {"1", "1"}, {"0", ""}, {"x", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allCount);
        form->AllCount->setText(c.allCount);
        QTest::mouseClick(form->sButton2, Qt::LeftButton);
        EXPECT_EQ(S(form->sEdit5->text()), c.all);
        QTest::mouseClick(form->sButton1, Qt::LeftButton);
        EXPECT_EQ(S(form->sEdit5->text()), "");
        EXPECT_EQ(form->SetAsString1.Count(), 0);
    }
}

TEST_F(WindowTest, ClickingThePreviewTogglesThePageUnderThePointer) {
    Start();
    GivePicture(3000, 2000);
    ASSERT_EQ(S(form->sEdit5->text()), "1-105");  // 15 x 7 sheets for 3000 x 2000 mm
    Type(form->sEdit5, "1-9");
    // The click reads the page number from panel 5, so setting it stands in for moving the pointer
    // over page 5.
    form->SetPanelText(5, "5");  // the page the pointer is over
    QTest::mouseClick(form->DIBView1, Qt::LeftButton);
    EXPECT_EQ(S(form->sEdit5->text()), "1-4,6-9");  // the typed text was read first
    QTest::mouseClick(form->DIBView1, Qt::LeftButton);
    EXPECT_EQ(S(form->sEdit5->text()), "1-9");
    // With a non-numeric panel text the click toggles nothing, yet the typed "3,2,1" is still read
    // and shown in canonical form.
    form->SetPanelText(5, "Нет");
    Type(form->sEdit5, "3,2,1");
    QTest::mouseClick(form->DIBView1, Qt::LeftButton);
    EXPECT_EQ(S(form->sEdit5->text()), "1-3");
}

TEST_F(WindowTest, PagesNotChosenAreDimmedOnThePreviewWithoutBlurringAgain) {
    Start();
    GivePicture(3000, 2000);  // black: a dimmed sheet turns grey
    ASSERT_EQ(S(form->sEdit5->text()), "1-105");
    const int renders = form->PreviewRenders();
    // The middle of the preview cell of a page (from 1), as the view shows it.
    auto shade = [this](int page) {
        const TDIB& preview = form->DIBView1->DIB();
        const int columns = std::stoi(S(form->ColCount->text()));
        const double cs = GridStep(form->UsableWidthMm, form->OverlapXMm, preview.Width(), form->NewWidth->Value());
        const double rs = GridStep(form->UsableHeightMm, form->OverlapYMm, preview.Height(), form->NewHeight->Value());
        const int x = int(((page - 1) % columns + 0.5) * cs), y = int(((page - 1) / columns + 0.5) * rs);
        return int(ColorGreen(GetStorePixel(*preview.Image(), x, y)));
    };
    EXPECT_EQ(shade(1), 0);
    EXPECT_EQ(shade(17), 0);
    QTest::mouseClick(form->sButton1, Qt::LeftButton);  // None
    EXPECT_GT(shade(1), 60);
    EXPECT_GT(shade(17), 60);
    const int dimmed = shade(1);
    form->SetPanelText(5, "17");  // the page the pointer is over
    // Only the clicked cell returns to full strength. Its neighbours 1 and 18 keep the same dimmed
    // shade.
    QTest::mouseClick(form->DIBView1, Qt::LeftButton);
    EXPECT_EQ(shade(17), 0);
    EXPECT_EQ(shade(1), dimmed);
    EXPECT_EQ(shade(18), dimmed);
    Type(form->sEdit5, "1,18");
    LeaveFocus();
    EXPECT_EQ(shade(1), 0);
    EXPECT_EQ(shade(18), 0);
    EXPECT_EQ(shade(17), dimmed);
    QTest::mouseClick(form->sButton2, Qt::LeftButton);  // All
    for (int page : {1, 17, 18, 30}) EXPECT_EQ(shade(page), 0) << page;
    EXPECT_EQ(form->PreviewRenders(), renders) << "the blurred preview is kept, not built again";
}

}  // namespace
}  // namespace tilvorn::test
