/*
 * These tests check the main window through the WindowTest fixture. Start builds the form,
 * GivePicture hands it a picture, and Type, Pick and LeaveFocus edit its controls. The scripted
 * dialogs and printer record every message, request and answer. Together they check the start-up
 * state with and without printers, the layout arithmetic number by number, how margin and overlap
 * cells fall back to their defaults, error messages, resizing, closing, the source modes, the
 * colour depths and bringing in a file. The page counts are recomputed only when the focus leaves
 * a field, so each edit is followed by LeaveFocus.
 */
#include <gtest/gtest.h>

#include "WindowSupport.h"

namespace tilvorn::test {
namespace {

TEST_F(WindowTest, StartsWithEveryControlInItsInitialState) {
    Start();
    EXPECT_EQ(S(form->windowTitle()), "Tilvorn 2.16 - Advanced");
    // Each name must resolve through findChild, so renaming a widget's object name breaks this
    // test.
    for (const char* name :
         {"sPanel1",       "sPanel3",     "ChangeImage", "sScrollBar2",   "ChangePrinter", "sScrollBar1",
          "sLabelFX4",     "sComboBox3",  "sPanel4",     "sGroupBox2",    "NewWidth",      "NewHeight",
          "KeepScale",     "StringGrid1", "sPanel5",     "sComboBox2",    "sLabelFX2",     "sEdit5",
          "sButton2",      "sButton1",    "sGroupBox3",  "ColCount",      "RowCount",      "AllCount",
          "Label7",        "sPanel2",     "sBitBtn1",    "sBitBtn2",      "sProgressBar2", "sLabelFX1",
          "sProgressBar1", "sScrollBox1", "DIBView1",    "sSpeedButton2", "sSpeedButton1", "OleContainer1",
          "OleContainer2", "sMemo1",      "sStatusBar1"})
        EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name;

    // The design sizes are the least the strip and its panels get; longer texts widen them.
    EXPECT_GE(form->sPanel1->height(), 131);
    EXPECT_TRUE(form->sPanel3->isEnabled());
    for (QFrame* panel : {form->sPanel4, form->sPanel5, form->sPanel2}) EXPECT_FALSE(panel->isEnabled());
    for (QFrame* panel : {form->sPanel3, form->sPanel4, form->sPanel5, form->sPanel2}) EXPECT_GE(panel->width(), 176);
    // Three source modes, 0 to 2. SourceModeAndColourDepth checks their button captions.
    EXPECT_EQ(form->sScrollBar2->maximum(), 2);
    EXPECT_EQ(form->sScrollBar2->value(), 0);
    EXPECT_EQ(form->sScrollBar1->maximum(), 1);
    // The entries map to 32, 24 and 8 bits, so entry 1 gives the ColorDepth of 24 checked below.
    EXPECT_EQ(form->sComboBox3->count(), 3);
    EXPECT_EQ(form->sComboBox3->currentIndex(), 1);
    EXPECT_EQ(form->ColorDepth, 24);
    EXPECT_EQ(form->NewWidth->Value(), 1);
    EXPECT_EQ(form->NewHeight->Value(), 1);
    EXPECT_FALSE(form->NewHeight->isEnabled());
    EXPECT_TRUE(form->KeepScale->isChecked());
    EXPECT_EQ(form->StringGrid1->rowCount(), 3);
    EXPECT_EQ(form->StringGrid1->columnCount(), 3);
    EXPECT_EQ(form->sComboBox2->count(), 3);
    // No split mode is chosen until a picture arrives.
    EXPECT_EQ(form->sComboBox2->currentIndex(), -1);
    for (QLineEdit* count : {form->ColCount, form->RowCount, form->AllCount}) EXPECT_FALSE(count->isEnabled());
    // The counts read "columns х rows = pages".
    EXPECT_EQ(form->Label7->text(), QString::fromUtf8("х"));
    EXPECT_EQ(form->Label8->text(), QString::fromUtf8("="));
    EXPECT_EQ(form->sProgressBar2->maximum(), 100);
    EXPECT_EQ(form->sProgressBar1->maximum(), 3);
    EXPECT_FALSE(form->sSpeedButton1->isVisible());
    EXPECT_TRUE(form->sSpeedButton2->isVisible());
    EXPECT_EQ(form->sSpeedButton2->size(), QSize(40, 40));
    // 38 high, as wide as its cross and "Cancel" beside it need; its tooltip names its key.
    EXPECT_EQ(form->sSpeedButton1->height(), 38);
    EXPECT_EQ(form->sSpeedButton1->width(), form->sSpeedButton1->sizeHint().width());
    EXPECT_GT(form->sSpeedButton1->width(), 38);
    EXPECT_EQ(S(form->sSpeedButton1->text()), "Отмена");
    EXPECT_EQ(S(form->sSpeedButton1->toolTip()), "Отменить операцию (Esc)");
    for (QWidget* hidden : {form->OleContainer1, form->OleContainer2, static_cast<QWidget*>(form->sMemo1)})
        EXPECT_FALSE(hidden->isVisible());
    EXPECT_EQ(form->OleContainer1->size(), QSize(121, 121));
    EXPECT_EQ(form->ImageList1.size(), 5u);
    EXPECT_TRUE(form->SetAsString1.AsString().empty());
    EXPECT_FALSE(form->SourceImage);

    // Six status panels in label and value pairs. Each value reads "Нет" until there is something
    // to show.
    const int widths[6] = {100, 50, 100, 50, 100, 50};
    const char* texts[6] = {"Номер столбца:", "Нет", "Номер строки:", "Нет", "Номер страницы:", "Нет"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_GE(form->StatusPanels[i]->width(), widths[i]) << i;
        EXPECT_EQ(S(form->PanelText(i)), texts[i]) << i;
    }
    EXPECT_TRUE(form->StatusPanels[0]->alignment() & Qt::AlignRight);
    // The built-in list is the hidden text control's content.
    EXPECT_EQ(form->sMemo1->toPlainText().split('\n').size(), 49);
}

TEST_F(WindowTest, WithoutPrintersStartsInSheetModeWithTheSheetWindowDefaults) {
    Start();
    EXPECT_EQ(form->sScrollBar1->value(), 1);
    EXPECT_EQ(S(form->ChangePrinter->text()), "Страница");
    // Checked relative to sPanel2, so the button is disabled in its own right and not only because
    // its panel is.
    EXPECT_FALSE(form->sBitBtn1->isEnabledTo(form->sPanel2));
    EXPECT_EQ(form->SheetWidthPx, 2480);
    EXPECT_EQ(form->SheetHeightPx, 3508);
    EXPECT_DOUBLE_EQ(form->PxPerMmX, 11.811);
    EXPECT_DOUBLE_EQ(form->PxPerMmY, 11.811);
    EXPECT_EQ(form->OffsetLeftPx + form->OffsetRightPx + form->OffsetTopPx + form->OffsetBottomPx, 0);
    EXPECT_EQ(S(form->Cells(1, 1)), "1");
    EXPECT_EQ(S(form->Cells(2, 1)), "1");
    EXPECT_EQ(printer.dialogsShown, 0);
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(dialogs.messages.empty());
}

// The printer has 600 dots per inch and strips of left 100, top 120, right 150 and bottom 118. 600
// / 25.4 gives 23.622 px/mm. Start-up reads the page without showing a dialog.
TEST_F(WindowTest, WithAPrinterStartUpReadsItsPageWithoutADialog) {
    AddPrinter("Laser", 600, 100, 120, 150, 118);
    Start();
    EXPECT_EQ(form->sScrollBar1->value(), 0);
    EXPECT_EQ(S(form->ChangePrinter->text()), "Принтер");
    EXPECT_EQ(printer.dialogsShown, 0);
    // The tooltip is the printer name followed by a space.
    EXPECT_EQ(S(form->ChangePrinter->toolTip()), "Laser ");
    EXPECT_EQ(form->SheetWidthPx, 4960);
    EXPECT_EQ(form->SheetHeightPx, 7015);
    EXPECT_EQ(form->OffsetLeftPx, 100);
    EXPECT_EQ(form->OffsetRightPx, 150);
    EXPECT_EQ(form->OffsetTopPx, 120);
    EXPECT_EQ(form->OffsetBottomPx, 118);
    EXPECT_DOUBLE_EQ(form->PxPerMmX, 23.622);
    // Left strip 100 dots gives 5 mm; the right one of 150 > 5 x 23.622 raises it to 7.
    EXPECT_EQ(form->MarginXMm, 7);
    EXPECT_EQ(S(form->Cells(1, 1)), "7");
    // Top 120 dots: Trunc(5.08) + 1 = 6; the bottom 118 is not beyond 6 x 23.622.
    EXPECT_EQ(form->MarginYMm, 6);
    EXPECT_EQ(S(form->Cells(2, 1)), "6");
}

TEST_F(WindowTest, ClickingThePrinterButtonShowsThePrintDialogAndUsesTheChosenPrinter) {
    AddPrinter("Laser", 600, 100, 100, 150, 100);
    AddPrinter("Inkjet", 300, 0, 0, 0, 0);
    Start();
    // The dialog is cancelled but moves to printer 1. The window still takes that 300-dpi Inkjet:
    // 11.811 px/mm, and a margin of 1 since it has no strips.
    printer.dialogAnswers.push_back({false, 1});  // cancelled, but the current printer changed
    QTest::mouseClick(form->ChangePrinter, Qt::LeftButton);
    EXPECT_EQ(printer.dialogsShown, 1);
    EXPECT_EQ(S(form->ChangePrinter->toolTip()), "Inkjet ");
    EXPECT_DOUBLE_EQ(form->PxPerMmX, 11.811);
    EXPECT_EQ(S(form->Cells(1, 1)), "1");
}

TEST_F(WindowTest, WorkedExampleNumberByNumber) {
    Start();
    GivePicture(3000, 2000);
    EXPECT_TRUE(form->sPanel4->isEnabled());
    EXPECT_TRUE(form->sPanel5->isEnabled());
    EXPECT_TRUE(form->sPanel2->isEnabled());
    EXPECT_EQ(form->NewWidth->Value(), 3000);
    EXPECT_EQ(form->NewHeight->Value(), 2000);
    EXPECT_EQ(form->sComboBox2->currentIndex(), 0);
    EXPECT_EQ(S(form->ColCount->text()), "15");  // Trunc(3005 / 202.974 + 1)

    // Typing changes the height at every keystroke, the counts only when the focus leaves.
    Type(form->NewWidth, "1");
    // 1 x 2000 / 3000 = 0.67 truncates to 0, and 1000 gives 666. The column count keeps its old
    // value until the focus leaves.
    EXPECT_EQ(form->NewHeight->Value(), 0);
    QTest::keyClicks(form->NewWidth->Editor(), "000");
    EXPECT_EQ(form->NewHeight->Value(), 666);
    EXPECT_EQ(S(form->ColCount->text()), "15");
    LeaveFocus();

    // 2480 / 11.811 = 209.974 mm wide. A 1 mm margin is Trunc(11.811) = 11 px. The usable area is
    // 209.974 - 2 by 3508 / 11.811 - 2 = 295.011 mm, or 2480 - 22 by 3508 - 22 px. The 5 mm
    // overlap is Trunc(59.05) = 59 px.
    EXPECT_NEAR(form->SheetWidthMm, 209.974, 0.001);
    EXPECT_EQ(form->MarginXPx, 11);
    EXPECT_EQ(form->MarginYPx, 11);
    EXPECT_NEAR(form->UsableWidthMm, 207.974, 0.001);
    EXPECT_NEAR(form->UsableHeightMm, 295.011, 0.001);
    EXPECT_EQ(form->PrintWidthPx, 2458);
    EXPECT_EQ(form->PrintHeightPx, 3486);
    EXPECT_EQ(form->OverlapXPx, 59);
    EXPECT_EQ(form->OverlapYPx, 59);
    // The poster is 1000 mm = 11811 px wide. Four columns cover 2458 + 3 x 2399 = 9655 px and five
    // cover 12054, so five are needed. For the 7866 px height, two rows cover 6913 px and three
    // cover 10340, so three rows make 15 pages.
    EXPECT_EQ(S(form->ColCount->text()), "5");
    EXPECT_EQ(S(form->RowCount->text()), "3");
    EXPECT_EQ(S(form->AllCount->text()), "15");
    EXPECT_EQ(S(form->sEdit5->text()), "1-15");
    EXPECT_EQ(form->PosterWidthPx, 11811);
    EXPECT_EQ(form->PosterHeightPx, 7866);
    // Scale per axis as a ratio over 1000: 11811 / 3000 = 3.937 and 7866 / 2000 = 3.933.
    EXPECT_EQ(form->ScaleXNum, 3937);
    EXPECT_EQ(form->ScaleXDen, 1000);
    EXPECT_EQ(form->ScaleYNum, 3933);
    EXPECT_EQ(form->ScaleYDen, 1000);

    Pick(form->sComboBox2, 1);  // by page width: q = 5
    EXPECT_EQ(form->NewWidth->Value(), 1008);
    // The height keeps the picture's 3:2 shape: 1008 x 2000 / 3000 = 672.
    EXPECT_EQ(form->NewHeight->Value(), 672);
    EXPECT_EQ(S(form->ColCount->text()), "5");

    Type(form->NewWidth, "1000");
    LeaveFocus();
    EXPECT_EQ(form->NewHeight->Value(), 666);
    Pick(form->sComboBox2, 2);  // by page height: q = 2, g = 575.02
    // The height is Trunc(575.02 - 1) = 574, and the width follows as 574 x 3000 / 2000 = 861.
    // That gives two rows and 5 x 2 = 10 pages.
    EXPECT_EQ(form->NewWidth->Value(), 861);
    EXPECT_EQ(form->NewHeight->Value(), 574);
    EXPECT_EQ(S(form->RowCount->text()), "2");
    EXPECT_EQ(S(form->AllCount->text()), "10");
    EXPECT_EQ(S(form->sEdit5->text()), "1-10");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(WindowTest, PageHeightModeWithoutProportionSetsOneWholeStep) {
    Start();
    GivePicture(3000, 2000);
    // Unchecking KeepScale makes the height editable on its own.
    QTest::mouseClick(form->KeepScale, Qt::LeftButton);
    EXPECT_FALSE(form->KeepScale->isChecked());
    EXPECT_TRUE(form->NewHeight->isEnabled());
    EXPECT_EQ(S(form->PanelText(5)), "Нет");
    Type(form->NewHeight, "100");
    LeaveFocus();
    Pick(form->sComboBox2, 2);
    EXPECT_EQ(form->NewHeight->Value(), 289);  // q = 0: Trunc(290.011 - 1)
    // Only the height is set; with the proportion off, the width stays at 3000.
    EXPECT_EQ(form->NewWidth->Value(), 3000);
}

TEST_F(WindowTest, MarginAndOverlapCellsFallBackToTheirDefaults) {
    Start();
    GivePicture(3000, 2000);
    struct Case {
        int column, row;
        const char* typed;
        const char* shown;
    };
    // Column 1 or 2 is the X or Y value; row 1 is the margin and row 2 the overlap. Text that is
    // not an integer falls back to 1 for a margin and 5 for an overlap. "$A" is read as 10.
    const Case cases[] = {
        {1, 1, "abc", "1"},  // sheet mode has no strips: Trunc(0) + 1
        {2, 1, "3 ", "1"},  // a trailing blank is not an integer
        {1, 2, "", "5"},    {2, 2, "x", "5"}, {1, 1, "-2", "-2"},  // any integer is taken, then checked
        {2, 2, "$A", "$A"},  // hexadecimal is an integer too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TypeCell(c.column, c.row, c.typed);
        LeaveFocus();
        EXPECT_EQ(S(form->Cells(c.column, c.row)), c.shown);
    }
    EXPECT_EQ(form->MarginXMm, -2);
    EXPECT_EQ(form->MarginYMm, 1);
    EXPECT_EQ(form->OverlapXMm, 5);
    EXPECT_EQ(form->OverlapYMm, 10);
    // A negative margin is refused before any layout, naming it; the sheets keep the last
    // margin that was sound: Trunc(1 × 11.811).
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_NE(dialogs.messages[0].text.find("negative"), std::string::npos) << dialogs.messages[0].text;
    // Trunc(1 x 11.811) = 11, from the last margin that was accepted.
    EXPECT_EQ(form->MarginXPx, 11);
}

TEST_F(WindowTest, ErrorsAreReportedAndTheWindowStaysUsable) {
    Start();
    GivePicture(3000, 2000);
    Type(form->NewWidth, "1000");
    LeaveFocus();
    form->SetAsString1.SetAsString("2");
    struct Case {
        const char* width;
        const char* message;
    };
    // -10 x 2 / 3 truncates to -6 mm, and Trunc(-10 x 11.811) = -118 and Trunc(-6 x 11.811) = -70
    // px. The cap 181820645 mm x 11.811 = 2147483638 px is the largest whole number of mm that
    // stays at most 2147483647 px.
    const Case cases[] = {
        {"0", "A poster of 0 x 0 mm has no printer pixels (0 x 0). Width and height must be at least 1 mm."},
        {"-10", "A poster of -10 x -6 mm has no printer pixels (-118 x -70). Width and height must be at least 1 mm."},
        {"2000000000",
         "A poster of 2000000000 x 1333333333 mm has too many printer pixels (23622000000 x "
         "15747999996). At this resolution the width may be at most 181820645 mm and the height at "
         "most 181820645 mm."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        dialogs.messages.clear();
        Type(form->NewWidth, c.width);
        LeaveFocus();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, c.message);
        // Each message carries the window title as its caption.
        EXPECT_EQ(dialogs.messages[0].caption, "Tilvorn 2.16 - Advanced");
        // All pages are selected again even so; the last good counts stay.
        EXPECT_EQ(S(form->sEdit5->text()), "1-15");
    }
    dialogs.messages.clear();
    Type(form->NewWidth, "1000");
    LeaveFocus();
    EXPECT_TRUE(dialogs.messages.empty());
    // Back to 1000 mm, no message is shown and the poster width is 11811 px again, as in the
    // worked example.
    EXPECT_EQ(form->PosterWidthPx, 11811);
}

TEST_F(WindowTest, ResizingFollowsTheSplitMode) {
    Start();
    form->resize(800, 700);
    QApplication::processEvents();
    // Before any picture, a resize computes no counts and shows no message.
    EXPECT_EQ(S(form->ColCount->text()), "");
    EXPECT_EQ(S(form->sEdit5->text()), "");
    EXPECT_TRUE(dialogs.messages.empty());

    GivePicture(3000, 2000);
    Type(form->sEdit5, "2,4");
    LeaveFocus();
    EXPECT_EQ(S(form->sEdit5->text()), "2,4");
    const std::string columns = S(form->ColCount->text());
    form->resize(760, 660);
    QApplication::processEvents();
    // The same grid on a new preview: the chosen pages stay.
    ASSERT_EQ(S(form->ColCount->text()), columns);
    EXPECT_EQ(S(form->sEdit5->text()), "2,4");
}

TEST_F(WindowTest, ClosingReleasesThePicture) {
    Start();
    form->close();
    EXPECT_FALSE(form->SourceImage);
    EXPECT_TRUE(dialogs.messages.empty());
    // Starts again so that closing is also checked with a picture loaded.
    Start();
    GivePicture(10, 10);
    ASSERT_TRUE(form->SourceImage);
    form->close();
    EXPECT_FALSE(form->SourceImage);
}

TEST_F(WindowTest, SourceModeAndColourDepth) {
    Start();
    const char* captions[3] = {"Открыть", "Сканировать", "Копировать"};
    // Going from 2 down to 0 makes each setValue a real change from the starting value 0, so each
    // one updates the caption.
    for (int mode : {2, 1, 0}) {
        form->sScrollBar2->setValue(mode);
        EXPECT_EQ(S(form->ChangeImage->text()), captions[mode]);
    }
    const int depths[3] = {32, 24, 8};
    // Entry 1 is already selected at start-up, so beginning with 0 makes each Pick a change.
    for (int entry : {0, 2, 1}) {
        Pick(form->sComboBox3, entry);
        EXPECT_EQ(form->ColorDepth, depths[entry]);
    }
}

TEST_F(WindowTest, BringingInWithoutAPictureKeepsThePanelsDisabled) {
    Start();
    // An empty answer stands for the cancelled dialog, and the panels stay disabled.
    dialogs.openAnswers.push_back("");  // the open dialog is cancelled
    QTest::mouseClick(form->ChangeImage, Qt::LeftButton);
    ASSERT_EQ(dialogs.openRequests.size(), 1u);
    EXPECT_EQ(dialogs.openRequests[0].filterIndex, 1);
    EXPECT_EQ(dialogs.openRequests[0].filter.substr(0, 20), "Images format|*.BMP;");
    EXPECT_FALSE(form->sPanel4->isEnabled());

    // A Windows bitmap written by another program comes in and sizes the poster.
    if (!HaveTool("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
    std::string dir = TempDir("bmp");
    ASSERT_EQ(test::Run("/usr/bin/convert -size 120x80 xc:red BMP3:" + dir + "/red.bmp"), 0);
    dialogs.openAnswers.push_back(dir + "/red.bmp");
    QTest::mouseClick(form->ChangeImage, Qt::LeftButton);
    ASSERT_TRUE(form->SourceImage);
    EXPECT_EQ(form->NewWidth->Value(), 120);
    EXPECT_EQ(form->NewHeight->Value(), 80);
    EXPECT_TRUE(form->sPanel4->isEnabled());
    // A 120x80 picture sized at 120 x 80 fits on a single page, so the selection reads "1".
    EXPECT_EQ(S(form->sEdit5->text()), "1");
}

}  // namespace
}  // namespace tilvorn::test
