// The window as a daily tool: its keys, shown in the tooltips of their controls; the way in
// for a newcomer (what to do with an empty preview, the captions of the mode bars); the user
// guide; the maker's web page; and the status bar's message after a run or about a page list.
#include <QCoreApplication>
#include <QDialog>
#include <QKeySequence>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/DesktopBrowser.h"
#include "app/Glyphs.h"
#include "app/MainForm.h"
#include "core/Exceptions.h"
#include "poster/UserGuide.h"

namespace tilvorn {

namespace {

const QKeySequence kOpenKey(Qt::CTRL | Qt::Key_O);
const QKeySequence kSaveKey(Qt::CTRL | Qt::Key_S);
const QKeySequence kSavePdfKey(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
const QKeySequence kPrintKey(Qt::CTRL | Qt::Key_P);
const QKeySequence kCancelKey(Qt::Key_Escape);
const QKeySequence kHelpKey(Qt::Key_F1);
const QKeySequence kQuitKey(Qt::CTRL | Qt::Key_Q);

/// "text (Ctrl+O)": the key as written on keyboards, the same in every language.
QString WithKey(const QString& text, const QKeySequence& key) {
    return text + " (" + key.toString(QKeySequence::PortableText) + ")";
}

std::string Std(const QString& text) { return text.toStdString(); }

}  // namespace

void TForm1::BuildDailyControls() {
    auto cornerButton = [this](const char* name, TGlyph glyph) {
        auto* button = new QToolButton(sScrollBox1);
        button->setObjectName(name);
        button->setIcon(MakeGlyph(glyph));
        button->setIconSize(QSize(32, 32));
        button->setAutoRaise(true);
        button->setFixedSize(40, 40);
        return button;
    };
    HelpButton = cornerButton("HelpButton", TGlyph::Help);
    DefaultsButton = cornerButton("DefaultsButton", TGlyph::Defaults);

    // The cancel button says what it does beside its cross while a run is on.
    sSpeedButton1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    sSpeedButton1->setMinimumSize(38, 38);
    sSpeedButton1->setMaximumSize(QWIDGETSIZE_MAX, 38);

    EmptyHint = new QLabel(DIBView1);
    EmptyHint->setObjectName("EmptyHint");
    EmptyHint->setAlignment(Qt::AlignCenter);
    EmptyHint->setWordWrap(true);
    EmptyHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont large = EmptyHint->font();
    large.setPointSizeF(large.pointSizeF() * 1.3);
    EmptyHint->setFont(large);
    QPalette grey = EmptyHint->palette();
    grey.setColor(QPalette::WindowText, QColor(96, 96, 96));
    EmptyHint->setPalette(grey);
    EmptyHint->setGeometry(DIBView1->rect());

    StatusMessage = new QLabel(sStatusBar1);
    StatusMessage->setObjectName("StatusMessage");
    StatusMessage->setTextFormat(Qt::PlainText);
    StatusMessage->setMinimumWidth(0);
    StatusMessage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sStatusBar1->addWidget(StatusMessage, 1);
    // At the right end, so a long message never hides it.
    OpenFolderLink = new QLabel(sStatusBar1);
    OpenFolderLink->setObjectName("OpenFolderLink");
    OpenFolderLink->setTextFormat(Qt::RichText);
    OpenFolderLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    OpenFolderLink->hide();
    sStatusBar1->addPermanentWidget(OpenFolderLink);
    connect(OpenFolderLink, &QLabel::linkActivated, this, [this](const QString& link) {
        HandleEvent([this, link] {
            if (!OpenInBrowser(QUrl(link))) ShowStatusMessage(QUrl(link).toLocalFile());
        });
    });
}

void TForm1::ConnectKeys() {
    // A key presses its control, so a key does nothing its control could not do now (a locked
    // panel during a run, printing in sheet mode).
    auto key = [this](const QKeySequence& sequence, std::function<void()> action) {
        auto* shortcut = new QShortcut(sequence, this);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    key(kOpenKey, [this] { ChangeImage->click(); });
    key(kSaveKey, [this] { sBitBtn2->click(); });
    key(kSavePdfKey, [this] {
        if (sBitBtn2->isEnabled()) HandleEvent([this] { SaveAsPdf(); });
    });
    key(kPrintKey, [this] { sBitBtn1->click(); });
    key(kCancelKey, [this] {
        if (sSpeedButton1->isVisible()) sSpeedButton1->click();
    });
    key(kHelpKey, [this] { HelpButton->click(); });
    key(kQuitKey, [this] { close(); });
    // The output choices have no handler of their own: they are kept as they change.
    connect(EnlargeChoice, &QComboBox::currentIndexChanged, this, [this] { KeepChoices(); });
    connect(LabelsChoice, &QCheckBox::toggled, this, [this] { KeepChoices(); });
    connect(EffectChoice, &QComboBox::currentIndexChanged, this, [this] { KeepChoices(); });
    connect(HelpButton, &QToolButton::clicked, this, [this] { HandleEvent([this] { ShowHelp(); }); });
    connect(DefaultsButton, &QToolButton::clicked, this, [this] { HandleEvent([this] { StartFromDefaults(); }); });
}

void TForm1::ShowKeyHints() {
    static constexpr TExtraText kSourceHints[] = {TExtraText::OpenHint, TExtraText::ScanHint, TExtraText::PasteHint};
    ChangeImage->setToolTip(WithKey(Extra(kSourceHints[sScrollBar2->value()]), kOpenKey));
    sBitBtn2->setToolTip(WithKey(Extra(TExtraText::SaveHint), kSaveKey));
    if (sScrollBar1->value() == 0) sBitBtn1->setToolTip(WithKey(Extra(TExtraText::PrintHint), kPrintKey));
    sSpeedButton1->setToolTip(WithKey(Extra(TExtraText::CancelRunHint), kCancelKey));
    sSpeedButton1->setText(Extra(TExtraText::CancelSheet));
    sSpeedButton1->adjustSize();
    HelpButton->setToolTip(WithKey(Extra(TExtraText::HelpHint), kHelpKey));
    DefaultsButton->setToolTip(Extra(TExtraText::DefaultsHint));
    sSpeedButton2->setToolTip(Extra(TExtraText::WebPageHint).arg(kMakerWebPage));
    ShowWayIn();
    PlaceCornerButtons();
}

void TForm1::ShowWayIn() {
    static constexpr TExtraText kSources[] = {TExtraText::SourceFile, TExtraText::SourceScanner,
                                              TExtraText::SourceClipboard};
    SourceModeCaption->setText(Extra(kSources[sScrollBar2->value()]));
    OutputModeCaption->setText(Extra(sScrollBar1->value() == 0 ? TExtraText::OutputPrinter : TExtraText::OutputSheet));
    EmptyHint->setText(Extra(TExtraText::EmptyPreview));
    EmptyHint->setVisible(!HasPicture());
}

void TForm1::ShowStatusMessage(const QString& text, const QString& folder) {
    StatusMessage->setText(text);
    StatusMessage->setToolTip(text);  // the whole of it where the bar cuts it
    OpenFolderLink->setText(folder.isEmpty() ? QString()
                                             : QString("<a href=\"%1\">%2</a>")
                                                   .arg(QUrl::fromLocalFile(folder).toString().toHtmlEscaped(),
                                                        Extra(TExtraText::OpenFolder)));
    OpenFolderLink->setVisible(!folder.isEmpty());
}

QString TForm1::StatusMessageText() const { return StatusMessage->text(); }

void TForm1::ShowHelp() {
    const TTextLanguage language = LanguageOf(Texts);
    const std::string page = UserGuidePage(guideProgramDir_, language);
    if (page.empty())
        throw EFOpenError(Std(
            Extra(TExtraText::GuideMissing).arg(QString::fromStdString(UserGuidePlace(guideProgramDir_, language)))));
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(page));
    if (OpenInBrowser(url)) return;
    // No browser: the guide in a window of the program's own.
    if (!HelpWindow) {
        HelpWindow = new QDialog(this, Qt::Window);
        HelpWindow->setObjectName("HelpWindow");
        auto* layout = new QVBoxLayout(HelpWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* browser = new QTextBrowser(HelpWindow);
        browser->setObjectName("HelpBrowser");
        browser->setOpenLinks(true);
        layout->addWidget(browser);
        HelpWindow->resize(760, 640);
    }
    HelpWindow->setWindowTitle(Extra(TExtraText::GuideTitle));
    auto* browser = HelpWindow->findChild<QTextBrowser*>("HelpBrowser");
    browser->setSource(url);
    HelpWindow->show();
    HelpWindow->raise();
    HelpWindow->activateWindow();
}

void TForm1::SpeedButton2Click() {
    if (!OpenInBrowser(QUrl(kMakerWebPage)))
        platform::Dialogs().MessageBox(Std(Extra(TExtraText::NoBrowser).arg(kMakerWebPage)), kApplicationTitle,
                                       platform::MessageButtons::Ok, platform::MessageIcon::Information);
}

bool TForm1::OpenInBrowser(const QUrl& url) { return OpenUrl ? OpenUrl(url) : OpenInDesktop(url); }

}  // namespace tilvorn
