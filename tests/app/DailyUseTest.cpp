// The window as a daily tool: keys and the tooltips that name them, the empty preview's hint
// and the mode captions, help, the web page without a browser, what a run says when it ends,
// the mends of clicks, the status bar, page lists and failed opens, and the choices kept from
// one start to the next.
#include <gtest/gtest.h>

#include <QDialog>
#include <QSettings>
#include <QTextBrowser>
#include <filesystem>
#include <fstream>

#include "WindowSupport.h"
#include "poster/ExtraTexts.h"

namespace tilvorn::test {
namespace {

namespace fs = std::filesystem;

// Adds to WindowTest a start on a printer named Office, a recorded OpenUrl and helpers that press
// keys and read texts.
class DailyUseTest : public WindowTest {
protected:
    void StartOffice() {
        // Office is the printer that the status messages below name.
        AddPrinter("Office", 300, 50, 60, 50, 60);
        Start();
        Hook();
    }
    /// What the window asks the desktop to open is recorded; browserThere answers.
    void Hook() {
        form->SetGuideProgramDir(TILVORN_BINARY_DIR "/src");  // the build tree's copy of the guide
        // Each URL the window asks to open lands in opened and the call answers browserThere, so a
        // test can act as if no browser exists.
        form->OpenUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return browserThere;
        };
    }
    void UseEnglish() {
        const auto english = ReadFileBytes((fs::path(TILVORN_SOURCE_DIR) / "data" / "lang" / "English.lng").string());
        WriteLanguageFile(std::string(english.begin(), english.end()));
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The window is activated first so the shortcut reaches it rather than another widget.
        Activate(form.get());
        QTest::keyClick(form.get(), Qt::Key(key), modifiers);
    }
    // Russian is the default language, matching the window's texts when no language file was
    // written.
    QString Extra(TExtraText text, TTextLanguage language = TTextLanguage::Russian) const {
        return QString::fromStdString(ExtraText(text, language));
    }
    // The page count is parsed from the AllCount label; std::stoi throws if the label does not
    // start with digits.
    int Pages() const { return std::stoi(S(form->AllCount->text())); }

    std::vector<QUrl> opened;
    bool browserThere = true;
};

TEST_F(DailyUseTest, EachKeyPressesItsControl) {
    StartOffice();
    // The open request is only recorded; no answer was queued.
    Key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogs.openRequests.size(), 1u) << "Ctrl+O opens as the open button";
    // Without a picture the output keys do nothing.
    Key(Qt::Key_P, Qt::ControlModifier);
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(printer.jobs.empty());
    EXPECT_TRUE(dialogs.saveRequests.empty());

    GivePicture(600, 400);
    // The run stops for a message after page 5; Ignore lets it go on, and that message is the only
    // one expected.
    dialogs.answers.push_back(platform::MessageResult::Ignore);  // the pause after page 5
    Key(Qt::Key_P, Qt::ControlModifier);
    // One printer job per chosen sheet; right after GivePicture every sheet is chosen.
    EXPECT_EQ(int(printer.jobs.size()), Pages()) << "Ctrl+P prints the chosen sheets";
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, form->Texts.Entry(kTextBatchCaption));
    dialogs.messages.clear();

    const std::string dir = TempDir("dailykeys");
    dialogs.saveAnswers.push_back(dir + "/wall");
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(dialogs.saveRequests.size(), 1u);
    // Filter 1 is the JPEG one, written as one file per sheet with a (column;row) suffix on the
    // typed name.
    EXPECT_EQ(dialogs.saveRequests[0].filterIndex, 1);
    EXPECT_TRUE(fs::exists(dir + "/wall(1;1).JPG"));

    dialogs.saveAnswers.push_back(dir + "/poster");
    // With Shift the dialog starts on filter 2 and the typed name becomes a single PDF; no JPEG
    // files come out.
    Key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(dialogs.saveRequests.size(), 2u);
    EXPECT_EQ(dialogs.saveRequests[1].filterIndex, 2) << "the save dialog offers the PDF file first";
    EXPECT_TRUE(fs::exists(dir + "/poster.pdf")) << "Ctrl+Shift+S writes one PDF file";
    EXPECT_FALSE(fs::exists(dir + "/poster(1;1).JPG"));
    // The next Ctrl+S saves JPEG files again.
    dialogs.saveAnswers.push_back(dir + "/again");
    // The Shift choice does not stick: a plain Ctrl+S goes back to filter 1.
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dialogs.saveRequests[2].filterIndex, 1);
    EXPECT_TRUE(fs::exists(dir + "/again(1;1).JPG"));

    Key(Qt::Key_F1);
    ASSERT_EQ(opened.size(), 1u);
    // weakly_canonical normalises the expected path so it compares with the file URL the window
    // built from the guide folder.
    EXPECT_EQ(opened[0].toLocalFile().toStdString(),
              fs::weakly_canonical(TILVORN_BINARY_DIR "/share/doc/tilvorn/ru/index.html").string());

    // Esc while the first sheet is printed stops the run there.
    printer.jobs.clear();
    // The hook clears itself so it fires only once, after the first job; the Esc it sends ends the
    // run with 1 of the pages sent.
    printer.afterJob = [this] {
        printer.afterJob = nullptr;
        QTest::keyClick(form.get(), Qt::Key_Escape);
    };
    Key(Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(printer.jobs.size(), 1u);
    EXPECT_EQ(S(form->StatusMessageText()),
              "Отменено. Отправлено заданий: 1 из " + std::to_string(Pages()) + " на принтер Office");

    Key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form->isVisible()) << "Ctrl+Q quits";
    // gtest evaluates the streamed message only on failure, so messages[0] is read only when the
    // list is not empty.
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text;
}

TEST_F(DailyUseTest, TooltipsNameTheKeysInTheLanguageOfTheTexts) {
    // English is used by writing its language file before the second start; each pass ends by
    // removing the window, page and printers, so StartOffice can add Office again.
    for (TTextLanguage language : {TTextLanguage::Russian, TTextLanguage::English}) {
        SCOPED_TRACE(int(language));
        if (language == TTextLanguage::English) UseEnglish();
        StartOffice();
        const struct {
            QWidget* control;
            TExtraText text;
            const char* key;
        } cases[] = {
            {form->ChangeImage, TExtraText::OpenHint, " (Ctrl+O)"},
            {form->sBitBtn2, TExtraText::SaveHint, " (Ctrl+S)"},
            {form->sBitBtn1, TExtraText::PrintHint, " (Ctrl+P)"},
            {form->sSpeedButton1, TExtraText::CancelRunHint, " (Esc)"},
            {form->HelpButton, TExtraText::HelpHint, " (F1)"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(form->findChild<QWidget*>(c.control->objectName())->toolTip(), Extra(c.text, language) + c.key)
                << S(c.control->objectName());
        EXPECT_NE(form->sBitBtn2->toolTip().indexOf("Ctrl+Shift+S"), -1);
        // The open button's tooltip follows its mode.
        ClickArrow(form->sScrollBar2, true);
        EXPECT_EQ(form->ChangeImage->toolTip(), Extra(TExtraText::ScanHint, language) + " (Ctrl+O)");
        // The cancel button names what it does beside its cross.
        EXPECT_EQ(form->sSpeedButton1->text(), Extra(TExtraText::CancelSheet, language));
        EXPECT_EQ(form->sSpeedButton1->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        // The web page button's tooltip carries the page's address.
        EXPECT_NE(form->sSpeedButton2->toolTip().indexOf(kMakerWebPage), -1);
        form.reset();
        page.reset();
        printer.devices.clear();
        // A current printer of -1 leaves the next start with no printer chosen before Office is
        // added.
        printer.current = -1;
    }
}

TEST_F(DailyUseTest, AnEmptyPreviewSaysWhatToDoAndTheModeBarsNameTheirModes) {
    for (TTextLanguage language : {TTextLanguage::Russian, TTextLanguage::English}) {
        SCOPED_TRACE(int(language));
        if (language == TTextLanguage::English) UseEnglish();
        StartOffice();
        EXPECT_TRUE(form->EmptyHint->isVisible());
        EXPECT_EQ(form->EmptyHint->text(), Extra(TExtraText::EmptyPreview, language));
        // The hint lies exactly over the preview, so it covers the whole empty picture area.
        EXPECT_EQ(form->EmptyHint->size(), form->DIBView1->size());
        EXPECT_TRUE(form->SourceModeCaption->isVisible());
        const TExtraText sources[] = {TExtraText::SourceFile, TExtraText::SourceScanner, TExtraText::SourceClipboard};
        // Modes 0 to 2 index the sources array, so each caption is checked against its own mode.
        for (int mode : {0, 1, 2}) {
            form->sScrollBar2->setValue(mode);
            EXPECT_EQ(form->SourceModeCaption->text(), Extra(sources[mode], language));
        }
        // The source goes back to the file mode before the output bar is moved, so only one mode
        // bar changes at a time.
        form->sScrollBar2->setValue(0);
        EXPECT_EQ(form->OutputModeCaption->text(), Extra(TExtraText::OutputPrinter, language));
        form->sScrollBar1->setValue(1);
        EXPECT_EQ(form->OutputModeCaption->text(), Extra(TExtraText::OutputSheet, language));
        GivePicture(300, 200);
        EXPECT_FALSE(form->EmptyHint->isVisible());
        form.reset();
        page.reset();
        printer.devices.clear();
        printer.current = -1;
    }
}

TEST_F(DailyUseTest, WithoutABrowserTheGuideOpensInAWindowAndTheWebPageShowsItsAddress) {
    UseEnglish();
    StartOffice();
    browserThere = false;
    form->HelpButton->click();
    // With OpenUrl answering false, the guide is shown in the window's own help window instead.
    ASSERT_NE(form->HelpWindow, nullptr);
    EXPECT_TRUE(form->HelpWindow->isVisible());
    EXPECT_EQ(form->HelpWindow->windowTitle(), Extra(TExtraText::GuideTitle, TTextLanguage::English));
    auto* browser = form->HelpWindow->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->source().toLocalFile().toStdString(),
              fs::weakly_canonical(TILVORN_BINARY_DIR "/share/doc/tilvorn/en/index.html").string());
    // The phrase is looked for in the page text, so the guide's content really loaded, not just
    // its path.
    EXPECT_NE(browser->toPlainText().indexOf("Glue the sheets"), -1);
    EXPECT_TRUE(dialogs.messages.empty());

    form->sSpeedButton2->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].text.find(kMakerWebPage), std::string::npos);
    // The address is still passed to OpenUrl first; the message showing it follows the refusal.
    EXPECT_EQ(opened.back(), QUrl(kMakerWebPage));

    // A guide that is not installed is reported with the place it was looked for.
    dialogs.messages.clear();
    // A program folder with no guide beside it: the message has to contain the relative path that
    // was looked for.
    form->SetGuideProgramDir(TempDir("noguide") + "/bin");
    form->HelpButton->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].text.find("share/doc/tilvorn/en/index.html"), std::string::npos)
        << dialogs.messages[0].text;
}

TEST_F(DailyUseTest, ASaveSaysWhatWasSavedWhereAndOffersTheFolder) {
    StartOffice();
    GivePicture(600, 400);
    const std::string dir = TempDir("dailysave");
    dialogs.saveAnswers.push_back(dir + "/wall");
    form->sBitBtn2->click();
    const std::string n = std::to_string(Pages());
    EXPECT_EQ(S(form->StatusMessageText()),
              "Сохранено листов: " + n + " из " + n + " в " + dir + ", имена wall(столбец;строка).JPG");
    const QString link = QUrl::fromLocalFile(QString::fromStdString(dir)).toString();
    EXPECT_TRUE(form->OpenFolderLink->isVisible());
    EXPECT_NE(form->OpenFolderLink->text().indexOf(link), -1) << S(form->OpenFolderLink->text());
    EXPECT_NE(form->OpenFolderLink->text().indexOf("Открыть папку"), -1);
    // Activating the link opens the folder through OpenUrl, so opened gets the folder's local
    // path.
    emit form->OpenFolderLink->linkActivated(link);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), dir);
    // A print names its printer; with no sheet chosen nothing is made, and it says so.
    form->sButton1->click();
    form->sBitBtn1->click();
    EXPECT_EQ(S(form->StatusMessageText()), "Не выбрано ни одного листа: ничего не сделано.");
    form->sButton2->click();
    dialogs.answers.push_back(platform::MessageResult::Ignore);  // the pause after page 5
    form->sBitBtn1->click();
    EXPECT_EQ(S(form->StatusMessageText()), "Отправлено заданий: " + n + " из " + n + " на принтер Office");
    // A print hides the folder link a save had shown.
    EXPECT_FALSE(form->OpenFolderLink->isVisible()) << "nothing to look at after a print";
}

TEST_F(DailyUseTest, AClickBesideThePictureSelectsNothing) {
    StartOffice();
    // The 200 by 900 picture is fitted by height, so the centred preview leaves empty columns left
    // and right.
    GivePicture(200, 900);  // tall: the preview leaves room on both sides
    // Without the wait, the view's size may still change after the picture arrives and the
    // computed margins would be off.
    QTest::qWait(50);  // the window's layout settles around the new summary line
    const QString all = form->sEdit5->text();
    const TDIB& preview = form->DIBView1->DIB();
    // This mirrors the centring in PaintRect: a 400-wide view with a 100-wide preview gives left =
    // 150.
    const int left = (form->DIBView1->width() - preview.Width()) / 2;
    const int top = (form->DIBView1->height() - preview.Height()) / 2;
    ASSERT_GT(left, 10);
    // Points 5 pixels outside either edge of the picture: a click there must leave the page list
    // in sEdit5 as it was.
    for (QPoint beside : {QPoint(left - 5, top + 5), QPoint(left + preview.Width() + 5, top + 5)}) {
        QTest::mouseMove(form->DIBView1, beside);
        QTest::mouseClick(form->DIBView1, Qt::LeftButton, {}, beside);
        EXPECT_EQ(form->sEdit5->text(), all);
    }
    // On the picture a click still takes the sheet under the pointer out.
    QTest::mouseMove(form->DIBView1, QPoint(left + 2, top + 2));
    ASSERT_EQ(S(form->PanelText(5)), "1");
    QTest::mouseClick(form->DIBView1, Qt::LeftButton, {}, QPoint(left + 2, top + 2));
    EXPECT_NE(form->sEdit5->text(), all);
    EXPECT_FALSE(form->SetAsString1.Contains(1));
}

TEST_F(DailyUseTest, ANewPictureClearsTheStatusBar) {
    StartOffice();
    GivePicture(3000, 2000);
    // The handler is called directly with a point near the right edge; the large picture has a
    // sheet there, so panel 5 is not the "none" text.
    form->DIBView1MouseMove(form->DIBView1->width() - 5, form->DIBView1->height() / 2);
    ASSERT_NE(form->PanelText(5), QString::fromStdString(form->Texts.Entry(kTextNone)));
    form->ShowStatusMessage("before");
    GivePicture(300, 200);
    // Panels 1, 3 and 5 go back to the "none" text and the status message is cleared.
    for (int panel : {1, 3, 5}) EXPECT_EQ(S(form->PanelText(panel)), form->Texts.Entry(kTextNone)) << panel;
    EXPECT_TRUE(form->StatusMessageText().isEmpty());
}

TEST_F(DailyUseTest, APageListThatNamesNoSheetOfThePosterSaysSo) {
    UseEnglish();
    StartOffice();
    GivePicture(600, 400);
    const std::string pages = std::to_string(Pages());
    const struct {
        const char* typed;
        std::string hint;
    } cases[] = {
        {"20", "No page 20: the poster has " + pages + " sheets"},
        {"1,40-41", "No pages 40-41: the poster has " + pages + " sheets"},
        {"abc", "“abc” names no page: the poster has " + pages + " sheets"},
        {"1-2", ""},
    };
    for (const auto& c : cases) {
        Type(form->sEdit5, c.typed);
        // Return commits the typed list, which triggers the check.
        QTest::keyClick(form->sEdit5, Qt::Key_Return);
        EXPECT_EQ(S(form->StatusMessageText()), c.hint) << c.typed;
    }
}

TEST_F(DailyUseTest, AFailedOpenNamesTheFileAndKeepsThePicture) {
    StartOffice();
    dialogs.openAnswers.push_back(DataPath("app/rgb.jpg"));
    form->ChangeImage->click();
    ASSERT_EQ(form->SourceImage->Width(), 64);
    const QString sizeBefore = form->AllCount->text();
    // Text in a file named as a JPEG picture.
    const std::string bad = TempDir("dailybad") + "/notes.jpg";
    std::ofstream(bad) << "no picture in here\n";
    dialogs.openAnswers.push_back(bad);
    form->ChangeImage->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // The message has to begin with the file's path followed by a colon and a line break; the
    // reader's own reason comes after it.
    EXPECT_EQ(dialogs.messages[0].text.find("Не удалось открыть " + bad + ":\n"), 0u) << dialogs.messages[0].text;
    EXPECT_NE(dialogs.messages[0].text.find("JPEG"), std::string::npos) << "the reader's reason follows";
    // The picture has to be checked for null before its width is read.
    ASSERT_TRUE(form->SourceImage);
    EXPECT_EQ(form->SourceImage->Width(), 64);
    EXPECT_EQ(form->AllCount->text(), sizeBefore);
    EXPECT_TRUE(form->sPanel2->isEnabled());
}

TEST_F(DailyUseTest, ChoicesAreKeptFromOneStartToTheNextUntilTheDefaults) {
    const QString ini = QString::fromStdString(TempDir("dailychoices") + "/Tilvorn.ini");
    StartOffice();
    // A store on a temporary file keeps the run away from the user's own INI file.
    form->UseChoices(std::make_unique<TChoiceStore>(ini));
    GivePicture(600, 400);
    TypeCell(1, 2, "12");
    // Leaving the cell commits the typed overlap, which is what sets OverlapXMm.
    LeaveFocus();
    ASSERT_EQ(form->OverlapXMm, 12);
    form->LabelsChoice->click();
    Pick(form->EnlargeChoice, 1);
    const std::string dir = TempDir("dailychoicesave");
    dialogs.saveAnswers.push_back(dir + "/wall");
    // A save is made so the folder it used is kept and becomes the save dialog's starting folder.
    form->sBitBtn2->click();
    ClickArrow(form->sScrollBar1, true);  // sheet mode
    ASSERT_EQ(form->sScrollBar1->value(), 1);
    // The choices have to be in the file once the window closes, because the second start reads
    // them only from there.
    form->close();

    // The next start shows them again, with no picture.
    form.reset();
    page.reset();
    Start();
    Hook();
    form->UseChoices(std::make_unique<TChoiceStore>(ini));
    // The window's first activation comes after the choices were restored at start.
    form->HandleEvent([this] { form->FormActivate(); });
    EXPECT_EQ(form->sScrollBar1->value(), 1);
    EXPECT_EQ(S(form->Cells(1, 2)), "12");
    EXPECT_EQ(form->OverlapXMm, 12);
    EXPECT_TRUE(form->LabelsChoice->isChecked());
    EXPECT_EQ(form->EnlargeChoice->currentIndex(), 1);
    EXPECT_EQ(form->SaveDialog1.initialDir, dir);
    EXPECT_FALSE(form->HasPicture()) << "the poster and its picture are not kept";

    // "Start from the defaults": asked first, then everything as at a first start.
    dialogs.answers.push_back(platform::MessageResult::No);
    form->DefaultsButton->click();
    EXPECT_TRUE(form->LabelsChoice->isChecked()) << "No keeps the choices";
    dialogs.answers.push_back(platform::MessageResult::Yes);
    form->DefaultsButton->click();
    EXPECT_EQ(dialogs.messages.back().buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(form->sScrollBar1->value(), 0);
    EXPECT_EQ(S(form->Cells(1, 2)), "5");
    EXPECT_FALSE(form->LabelsChoice->isChecked());
    EXPECT_EQ(form->EnlargeChoice->currentIndex(), 0);
    EXPECT_TRUE(form->SaveDialog1.initialDir.empty());
    // Going back to the defaults also empties the INI file.
    EXPECT_TRUE(QSettings(ini, QSettings::IniFormat).allKeys().isEmpty());
    // From here on the Parts hold: an activation sets the overlaps back to 5.
    TypeCell(1, 2, "7");
    LeaveFocus();
    // After the defaults, an activation puts the typed overlap of 7 back to 5.
    form->HandleEvent([this] { form->FormActivate(); });
    EXPECT_EQ(S(form->Cells(1, 2)), "5");
    // Nothing is kept after it in this run.
    form->LabelsChoice->click();
    // A choice changed after the defaults is not written when the window closes either.
    form->close();
    EXPECT_TRUE(QSettings(ini, QSettings::IniFormat).allKeys().isEmpty());
}

TEST_F(DailyUseTest, WithTheDefaultsStoreNothingIsReadOrKept) {
    StartOffice();
    // With the None store the changes below go nowhere, and Read still gives the defaults.
    form->UseChoices(TChoiceStore::None());
    form->LabelsChoice->click();
    TypeCell(2, 2, "9");
    LeaveFocus();
    EXPECT_FALSE(form->Choices().Keeps());
    EXPECT_EQ(form->Choices().Read(), TRememberedChoices{});
}

}  // namespace
}  // namespace tilvorn::test
