// The window as a user sees it: texts before the first activation, every text fitting its
// control, every panel reachable at the smallest size, the corner buttons in their corners.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QHeaderView>
#include <QStyleOptionComboBox>
#include <QStyleOptionButton>

#include "WindowSupport.h"

namespace tilvorn::test {
namespace {

class WindowLookTest : public WindowTest {
protected:
    void UseEnglish() {
        auto english =
            ReadFileBytes((std::filesystem::path(TILVORN_SOURCE_DIR) / "data" / "lang" / "English.lng").string());
        ASSERT_FALSE(english.empty());
        WriteLanguageFile(std::string(english.begin(), english.end()));
    }
    /// A picture and a poster just under the sheet limit, so that the counts are as long as
    /// they can get.
    void HugePoster() {
        GivePicture(3000, 2000);
        Type(form->NewWidth, "29500");
        LeaveFocus();
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text;
        ASSERT_GE(form->AllCount->text().size(), 4);
    }
    /// Every text of the main window and its status bar, checked against the room its
    /// control gives it by the control's own font.
    void ExpectEveryTextFits() {
        // Changed texts post layout requests panel by panel, each answered on a later turn of
        // the event loop: settle them all, however busy the machine is.
        for (int turn = 0; turn < 10; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        // Measures the text with the control's own font and fails, naming the control and the
        // text, when it is wider than the room given.
        auto fits = [](QWidget* w, const QString& text, int room) {
            int needed = w->fontMetrics().horizontalAdvance(text);
            EXPECT_LE(needed, room) << S(w->objectName()) << ": \"" << S(text) << "\"";
        };
        for (QLabel* label : form->findChildren<QLabel*>()) {
            // Hidden and empty labels are skipped, since they take no room.
            if (!label->isVisibleTo(form.get()) || label->text().isEmpty()) continue;
            fits(label, label->text(), label->contentsRect().width());
        }
        for (QToolButton* button : {form->ChangeImage, form->ChangePrinter})
            fits(button, button->text(), button->width() - 6);
        for (QPushButton* button : {form->sBitBtn1, form->sBitBtn2, form->sButton2, form->sButton1}) {
            // When there is an icon, its width plus 4 comes off the room as well as the 8 taken
            // for the button's edges.
            int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            fits(button, button->text(), button->width() - icon - 8);
        }
        for (QCheckBox* box : {form->KeepScale, form->LabelsChoice}) {
            QStyleOptionButton option;
            option.initFrom(box);
            // Asks the style for the part of the check box beside the box itself, so the room
            // matches what the style really draws.
            QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            fits(box, box->text(), contents.width());
        }
        for (QComboBox* list : {form->sComboBox3, form->sComboBox2, form->EnlargeChoice}) {
            QStyleOptionComboBox option;
            option.initFrom(list);
            // The field is measured as a non-editable list, which is how these lists are drawn.
            option.editable = false;
            QRect field =
                list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
            // Every entry is checked, not just the current one, because any of them can be shown.
            for (int i = 0; i < list->count(); ++i) fits(list, list->itemText(i), field.width());
        }
        for (QGroupBox* box : {form->sGroupBox2, form->sGroupBox3}) fits(box, box->title(), box->width() - 8);
        for (QLineEdit* count : {form->ColCount, form->RowCount, form->AllCount}) {
            QMargins margins = count->textMargins();
            fits(count, count->text(), count->width() - margins.left() - margins.right() - 6);
        }
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                fits(form->StringGrid1, form->Cells(column, row), form->StringGrid1->columnWidth(column) - 4);
        // The column headers and both frames must fit inside the grid, so that no horizontal
        // scrolling is needed.
        EXPECT_LE(form->StringGrid1->horizontalHeader()->length() + 2 * form->StringGrid1->frameWidth(),
                  form->StringGrid1->width());
    }
};

// The window is built but never shown or activated. This proves the texts are set in the
// constructor rather than at the first activation.
TEST_F(WindowLookTest, TextsAreInPlaceBeforeTheWindowIsFirstShown) {
    UseEnglish();
    page = std::make_unique<TPageForm>();
    form = std::make_unique<TForm1>(*page, languageDir);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(S(form->ChangeImage->text()), "Open");
    EXPECT_EQ(S(form->sBitBtn1->text()), "Print");
    EXPECT_EQ(S(form->PanelText(0)), "Column:");
    EXPECT_EQ(S(form->PanelText(5)), "None");
    // The sheet window's label also takes its text from the main window's texts.
    EXPECT_EQ(S(page->sLabelFX1->text()), form->Texts.Entry(kTextSheetSize));
}

TEST_F(WindowLookTest, EveryTextFitsWithTheBuiltInTexts) {
    Start();
    HugePoster();
    ExpectEveryTextFits();
    form->resize(form->minimumSizeHint());
    ExpectEveryTextFits();
}

TEST_F(WindowLookTest, EveryTextFitsWithTheEnglishTexts) {
    UseEnglish();
    Start();
    HugePoster();
    ExpectEveryTextFits();
    // Asking for 1 x 1 leaves the window at the smallest size it accepts.
    form->resize(1, 1);
    ExpectEveryTextFits();
}

TEST_F(WindowLookTest, EveryPanelStaysReachableAtTheSmallestSize) {
    for (bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "built-in");
        if (english) UseEnglish();
        Start();
        form->resize(1, 1);
        QApplication::processEvents();
        const QRect window = form->rect();
        for (QWidget* w : {static_cast<QWidget*>(form->sPanel3), static_cast<QWidget*>(form->sPanel4),
                           static_cast<QWidget*>(form->sPanel5), static_cast<QWidget*>(form->sPanel2),
                           static_cast<QWidget*>(form->sBitBtn2), static_cast<QWidget*>(form->sProgressBar1)}) {
            // Places each widget in the main window's coordinates, so that a widget pushed past
            // the window's edge fails the check.
            QRect placed(w->mapTo(form.get(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(window.contains(placed)) << S(w->objectName());
        }
        for (QLabel* panel : form->StatusPanels) {
            QRect placed(panel->mapTo(form.get(), QPoint(0, 0)), panel->size());
            EXPECT_TRUE(window.contains(placed)) << S(panel->objectName());
        }
        // At the smallest size the preview must still keep some height of its own.
        EXPECT_GT(form->sScrollBox1->height(), 0);
        form.reset();
        page.reset();
    }
}

TEST_F(WindowLookTest, TheCornerButtonsSitInThePreviewsCorners) {
    Start();
    QApplication::processEvents();
    // The cancel button must sit in the preview area's top-right corner, and sSpeedButton2 in its
    // top-left. The area is the viewport, so scroll bars shrink it.
    auto expectCorners = [this] {
        QRect area = form->sScrollBox1->viewport()->geometry();
        EXPECT_EQ(form->sSpeedButton1->geometry().topRight(), area.topRight());
        EXPECT_EQ(form->sSpeedButton2->geometry().topLeft(), area.topLeft());
    };
    expectCorners();
    // Each size is followed by event processing, so that the layout has settled before the corners
    // are compared.
    for (QSize size : {QSize(1000, 800), QSize(1, 1), QSize(721, 634)}) {
        form->resize(size);
        QApplication::processEvents();
        expectCorners();
    }
    // A picture larger than the area brings scroll bars; the button stays beside them.
    GivePicture(3000, 2000);
    // Making the view 3000 x 3000 forces scroll bars. The viewport shrinks, and the buttons must
    // follow it rather than sit over the bars.
    form->DIBView1->setMinimumSize(3000, 3000);
    QApplication::processEvents();
    expectCorners();
}

}  // namespace
}  // namespace tilvorn::test
