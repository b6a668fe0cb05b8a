// The tooltips and Qt's own texts follow the texts in use and the output mode.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <algorithm>
#include <filesystem>

#include "WindowSupport.h"
#include "poster/ExtraTexts.h"

namespace tilvorn::test {
namespace {

// Looks for any character in the Cyrillic block, U+0400 to U+04FF, which these tests take as the
// mark of the built-in Russian texts. An empty string gives false.
bool HasCyrillic(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x400 && c.unicode() <= 0x4FF; });
}

class WindowHintsTest : public WindowTest {
protected:
    // Copies the English.lng from the source tree into this test's language folder. It has to run
    // before the window is built, or before the window next reads the file, to have any effect. A
    // failed ASSERT here returns only from this helper, so the test itself goes on.
    void UseEnglish() {
        const auto english =
            ReadFileBytes((std::filesystem::path(TILVORN_SOURCE_DIR) / "data" / "lang" / "English.lng").string());
        ASSERT_FALSE(english.empty());
        WriteLanguageFile(std::string(english.begin(), english.end()));
    }
    /// Every tooltip of the window in the language; a printer's name is the printer's.
    void ExpectEveryTooltipIn(TTextLanguage language) {
        // Counts the tooltips actually checked, so that a window with too few tooltips cannot pass
        // without checking anything.
        int seen = 0;
        for (QWidget* w : form->findChildren<QWidget*>()) {
            const QString tip = w->toolTip();
            // In printer mode (scroll bar at 0) the set-up button's tooltip is the printer's name.
            // Here that is the Latin "Laser ", which would wrongly fail the Russian check.
            if (tip.isEmpty() || (w == form->ChangePrinter && form->sScrollBar1->value() == 0)) continue;
            ++seen;
            EXPECT_EQ(HasCyrillic(tip), language == TTextLanguage::Russian) << S(w->objectName()) << ": " << S(tip);
        }
        // The two mode bars, the set-up button outside printer mode, print and cancel.
        EXPECT_GE(seen, form->sScrollBar1->value() == 0 ? 4 : 5);
    }
    QString Tip(TExtraText text, TTextLanguage language) const {
        return QString::fromStdString(ExtraText(text, language));
    }
    /// The text Qt's message box gives its Abort button.
    static QString AbortText() {
        // A fresh box is built on each call, so the text comes from whatever translators are
        // installed at that moment.
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        return box.button(QMessageBox::Abort)->text();
    }
    /// What Qt's own Russian catalogue says, read independently of the window.
    static QString QtRussian(const char* context, const char* text) {
        // The catalogue is loaded on its own. If the load fails, translate returns an empty
        // string, and the callers' Cyrillic checks then fail as well.
        QTranslator russian;
        EXPECT_TRUE(russian.load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            << "Qt's translations (qt6-translations-l10n) are missing";
        return russian.translate(context, text);
    }
};

TEST_F(WindowHintsTest, TooltipsFollowTheModeAndTheTexts) {
    struct Case {
        bool english;
        bool withPrinter;
        bool sheetMode;
    };
    const Case cases[] = {
        {false, false, true}, {true, false, true},  {false, true, true},
        {true, true, true},   {false, true, false}, {true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.english ? "English" : "built-in") << (c.withPrinter ? ", printer" : "")
                                          << (c.sheetMode ? ", sheet mode" : ", printer mode"));
        if (c.english) UseEnglish();
        if (c.withPrinter) AddPrinter("Laser", 600, 100, 100, 150, 100);
        Start();
        if (c.withPrinter && c.sheetMode) ClickArrow(form->sScrollBar1, true);
        ASSERT_EQ(form->sScrollBar1->value(), c.sheetMode ? 1 : 0);
        const TTextLanguage language = c.english ? TTextLanguage::English : TTextLanguage::Russian;
        if (c.sheetMode) {
            EXPECT_EQ(form->ChangePrinter->toolTip(), Tip(TExtraText::SheetSetUpHint, language));
            // isEnabledTo checks the button's own state relative to its panel, not whether the
            // panel happens to be enabled.
            EXPECT_FALSE(form->sBitBtn1->isEnabledTo(form->sPanel2));
            // Why the print button is off: the mode, or no printer at all.
            EXPECT_EQ(form->sBitBtn1->toolTip(),
                      Tip(c.withPrinter ? TExtraText::PrintOffInSheetModeHint : TExtraText::PrintOffWithoutPrinterHint,
                          language));
        } else {
            // The tooltip is the printer's name followed by a space, with no text from either
            // language.
            EXPECT_EQ(S(form->ChangePrinter->toolTip()), "Laser ");
            EXPECT_EQ(form->sBitBtn1->toolTip(), Tip(TExtraText::PrintHint, language) + " (Ctrl+P)");
        }
        EXPECT_EQ(form->sScrollBar2->toolTip(), Tip(TExtraText::SourceModeHint, language));
        EXPECT_EQ(form->sScrollBar1->toolTip(), Tip(TExtraText::OutputModeHint, language));
        EXPECT_EQ(form->sSpeedButton1->toolTip(), Tip(TExtraText::CancelRunHint, language) + " (Esc)");
        ExpectEveryTooltipIn(language);
        // All the cases share one fixture, so each case undoes its own state here. That means the
        // windows, the printer doubles and the language file; otherwise the next built-in case
        // would read the English file.
        form.reset();
        page.reset();
        printer.devices.clear();
        printer.current = -1;
        std::filesystem::remove(LanguageFilePath(languageDir));
    }
}

TEST_F(WindowHintsTest, SwitchingModesChangesTheTooltips) {
    AddPrinter("Laser", 600, 100, 100, 150, 100);
    Start();
    ClickArrow(form->sScrollBar1, true);
    EXPECT_EQ(form->ChangePrinter->toolTip(), Tip(TExtraText::SheetSetUpHint, TTextLanguage::Russian));
    EXPECT_EQ(form->sBitBtn1->toolTip(), Tip(TExtraText::PrintOffInSheetModeHint, TTextLanguage::Russian));
    ClickArrow(form->sScrollBar1, false);
    EXPECT_EQ(S(form->ChangePrinter->toolTip()), "Laser ");
    EXPECT_EQ(form->sBitBtn1->toolTip(), Tip(TExtraText::PrintHint, TTextLanguage::Russian) + " (Ctrl+P)");
}

TEST_F(WindowHintsTest, QtsOwnDialogsSpeakTheLanguageOfTheTexts) {
    Start();
    const QString russianAbort = QtRussian("QPlatformTheme", "Abort");
    ASSERT_TRUE(HasCyrillic(russianAbort));
    EXPECT_EQ(AbortText(), russianAbort);
    {
        QFileDialog dialog;
        // Forces Qt's own widget dialog, since only that one has the "lookInLabel" child to
        // compare with the catalogue.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* lookIn = dialog.findChild<QLabel*>("lookInLabel");
        ASSERT_NE(lookIn, nullptr);
        EXPECT_EQ(lookIn->text(), QtRussian("QFileDialog", "Look in:"));
    }

    // The English file, read at the return from the sheet window: Qt's texts go back to English.
    UseEnglish();
    // Schedules the OK press in advance. The click below then opens the modal sheet window, which
    // returns at once, and it is at that return that the English file is read.
    WhileSheetWindowShown([](TPageForm&) {});
    QTest::mouseClick(form->ChangePrinter, Qt::LeftButton);
    // "Open" shows that the English texts really were loaded before Qt's own text is compared.
    ASSERT_EQ(S(form->ChangeImage->text()), "Open");
    EXPECT_EQ(AbortText(), "Abort");

    // A window gone takes its translation with it.
    form.reset();
    page.reset();
    std::filesystem::remove(LanguageFilePath(languageDir));
    // With the file removed, the new window is back on the built-in texts, and Qt's texts follow
    // them back to Russian.
    Start();
    EXPECT_EQ(AbortText(), russianAbort);
    // Only the main window is destroyed here; the sheet window is still alive, yet Qt's texts
    // return to English.
    form.reset();
    EXPECT_EQ(AbortText(), "Abort");
}

}  // namespace
}  // namespace tilvorn::test
