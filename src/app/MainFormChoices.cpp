// The window's choices kept from one start to the next (app/Choices.h): restored once the
// window is set up, kept after every handler, and forgotten by "start from the defaults".
// The poster size is not among them: it follows each new picture.
#include <QFileInfo>

#include "app/MainForm.h"
#include "app/PageForm.h"
#include "core/IntText.h"
#include "platform/Printer.h"
#include "poster/Geometry.h"

namespace tilvorn {

namespace {

std::string Std(const QString& text) { return text.toStdString(); }

/// The folder of a file name as the dialogs were given or answered it.
QString FolderOf(const std::string& fileName) {
    return fileName.empty() ? QString() : QFileInfo(QString::fromStdString(fileName)).absolutePath();
}

}  // namespace

void TForm1::UseChoices(std::unique_ptr<TChoiceStore> store) {
    choices_ = std::move(store);
    startPrinter_ = platform::Printer().PrinterName();
    HandleEvent([this] { RestoreChoices(choices_->Read()); });
    choicesRestored_ = true;
}

TRememberedChoices TForm1::ChoicesOnScreen() const {
    TRememberedChoices c;
    c.OpenFolder = QString::fromStdString(sOpenDialog1.initialDir);
    c.SaveFolder = QString::fromStdString(SaveDialog1.initialDir);
    c.SheetMode = sScrollBar1->value();
    // The printer is kept only when it is not simply the one the system offers.
    const std::string printer = platform::Printer().PrinterName();
    if (!printerMissing_ && printer != startPrinter_) c.PrinterName = QString::fromStdString(printer);
    c.SheetWidthMm = PageForm.sSpinEdit1->Value();
    c.SheetHeightMm = PageForm.sSpinEdit2->Value();
    if (const int dpi = PageForm.SelectedDpi()) c.SheetDpi = dpi;
    // Margins are kept where they differ from what the sheet's strips give.
    if (MarginXMm != DefaultMarginMm(OffsetLeftPx, OffsetRightPx, PxPerMmX)) c.MarginXMm = MarginXMm;
    if (MarginYMm != DefaultMarginMm(OffsetTopPx, OffsetBottomPx, PxPerMmY)) c.MarginYMm = MarginYMm;
    c.OverlapXMm = OverlapXMm;
    c.OverlapYMm = OverlapYMm;
    c.Enlargement = EnlargeChoice->currentIndex() == 1 ? 1 : 0;
    c.Labels = LabelsChoice->isChecked();
    c.Effect = EffectChoice->currentIndex() == 1 ? 1 : 0;
    return c;
}

void TForm1::KeepChoices() {
    if (!choicesRestored_ || !choices_ || !choices_->Keeps()) return;
    try {
        const TRememberedChoices shown = ChoicesOnScreen();
        if (keptChoices_ && *keptChoices_ == shown) return;
        choices_->Write(shown);
        keptChoices_ = shown;
    } catch (const std::exception&) {
        // A sheet whose margins cannot be told costs the next start these choices, not this run.
    }
}

void TForm1::RestoreChoices(const TRememberedChoices& c) {
    sOpenDialog1.initialDir = Std(c.OpenFolder);
    SaveDialog1.initialDir = Std(c.SaveFolder);
    // The printer first, then the sheet it gives or the sheet window's sheet.
    platform::TPrinter& printer = platform::Printer();
    const std::vector<std::string> printers = printer.Printers();
    const std::string wanted = c.PrinterName.isEmpty() ? startPrinter_ : Std(c.PrinterName);
    for (size_t i = 0; i < printers.size(); ++i)
        if (printers[i] == wanted && printer.PrinterIndex() != int(i)) printer.SetPrinterIndex(int(i));
    PageForm.ShowSheet(c.SheetWidthMm, c.SheetHeightMm, c.SheetDpi);
    if (sScrollBar1->value() != c.SheetMode)
        Nested([this, &c] { sScrollBar1->setValue(c.SheetMode); });  // runs the set-up of the mode
    else
        ChangePrinterClick(this);
    // Lengths the sheet cannot take stay at what the sheet gives.
    const int marginX = c.MarginXMm.value_or(MarginXMm), marginY = c.MarginYMm.value_or(MarginYMm);
    const TMarginsAndOverlaps lengths{marginX, marginY, c.OverlapXMm, c.OverlapYMm};
    try {
        CheckSheetSettings(tilvorn::ConvertSheet(CurrentSheet(), lengths), lengths);
        MarginXMm = marginX;
        MarginYMm = marginY;
        OverlapXMm = c.OverlapXMm;
        OverlapYMm = c.OverlapYMm;
    } catch (const std::exception&) {
        OverlapXMm = OverlapYMm = 5;
    }
    SetCells(1, 1, QString::number(MarginXMm));
    SetCells(2, 1, QString::number(MarginYMm));
    SetCells(1, 2, QString::number(OverlapXMm));
    SetCells(2, 2, QString::number(OverlapYMm));
    EnlargeChoice->setCurrentIndex(c.Enlargement);
    LabelsChoice->setChecked(c.Labels);
    if (EffectChoice->currentIndex() != c.Effect) {
        EffectChoice->setCurrentIndex(c.Effect);
        EffectChange();
    }
    if (HasPicture()) ApplySplitMode();
}

void TForm1::RememberDialogFolder(platform::FileDialogRequest& dialog, const std::string& chosen) {
    dialog.initialDir = Std(FolderOf(chosen));
}

void TForm1::StartFromDefaults() {
    if (platform::Dialogs().MessageBox(Std(Extra(TExtraText::DefaultsQuestion)), kApplicationTitle,
                                       platform::MessageButtons::YesNo,
                                       platform::MessageIcon::Question) != platform::MessageResult::Yes)
        return;
    choices_->Clear();
    keptChoices_.reset();
    RestoreChoices(TRememberedChoices{});
    ShowStatusMessage(Extra(TExtraText::DefaultsDone));
}

}  // namespace tilvorn
