// The main window's output buttons, the pointer over the preview and the clipboard source:
// the window's controls wired to the output, preview and source units.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <algorithm>
#include <cctype>

#include "app/MainForm.h"
#include "poster/Output.h"
#include "platform/Printer.h"
#include "poster/Feedback.h"
#include "poster/OutputFiles.h"
#include "poster/PosterPdf.h"
#include "app/Clipboard.h"
#include "poster/Sources.h"
#include "core/Exceptions.h"
#include "core/IntText.h"
#include "image/DIB.h"
#include "view/DIBView.h"

namespace tilvorn {

namespace {

std::string Std(const QString& text) { return text.toStdString(); }

int ClampInt(int64_t value) { return int(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

}  // namespace

void TForm1::PasteClipboardPicture() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasImage()) return;
    if (std::unique_ptr<TDIB> picture = PictureFromImage(qvariant_cast<QImage>(data->imageData()))) {
        SourceImage = std::move(picture);
        PictureOrigin = {};
    }
}

void TForm1::DIBView1MouseMove(int x, int y) {
    if (!SplitMode()) return;
    try {
        TDIB& preview = DIBView1->DIB();
        std::optional<TPointerCell> cell = PointerCell(
            x, y, DIBView1->width(), DIBView1->height(), preview.Width(), preview.Height(), UsableWidthMm, OverlapXMm,
            UsableHeightMm, OverlapYMm, NewWidth->Value(), NewHeight->Value(), Std(ColCount->text()));
        if (!cell) return;
        SetPanelText(1, QString::number(cell->Column));
        SetPanelText(3, QString::number(cell->Row));
        SetPanelText(5, QString::number(cell->Page));
    } catch (const std::exception&) {
        for (int panel : {1, 3, 5}) SetPanelText(panel, Text(kTextNone));
    }
}

namespace {

// Offered by the save dialog: the Part's JPEG sheets, or one PDF file for a name ending in ".pdf".
const char* const kSaveDialogFilter = "JPEG files, one per sheet|*.*|One PDF file (*.pdf)|*.pdf";

bool NamesPdf(const std::string& fileName) {
    if (fileName.size() < 4) return false;
    std::string tail = fileName.substr(fileName.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == ".pdf";
}

}  // namespace

void TForm1::BuildOutputChoices() {
    EnlargeChoice = new QComboBox(sPanel2);
    EnlargeChoice->setObjectName("EnlargeChoice");
    EnlargeChoice->addItem(Extra(TExtraText::SmoothEnlargement));
    EnlargeChoice->addItem(Extra(TExtraText::BlocksEnlargement));
    EnlargeChoice->setCurrentIndex(0);
    LabelsChoice = new QCheckBox(Extra(TExtraText::AssemblyLabels), sPanel2);
    LabelsChoice->setObjectName("LabelsChoice");
    LabelsChoice->setChecked(false);
}

void TForm1::LockForOutput(bool locked) {
    outputRunning_ = locked;
    // Events are let through once per sheet and while a sheet is in the making, so that the
    // cancel button works; nothing else may start a second run or change the picture or the
    // geometry underneath this one.
    // Each control gets back its own state from before the run: what it was set to, not
    // what it shows, which a disabled panel around it (or the lock itself) would decide.
    if (locked) {
        lockedControls_.clear();
        for (QWidget* w :
             {static_cast<QWidget*>(sPanel3), static_cast<QWidget*>(sPanel4), static_cast<QWidget*>(sPanel5),
              static_cast<QWidget*>(sBitBtn1), static_cast<QWidget*>(sBitBtn2), static_cast<QWidget*>(DIBView1),
              static_cast<QWidget*>(sSpeedButton2), static_cast<QWidget*>(ChangeImage),
              static_cast<QWidget*>(DefaultsButton)}) {
            // Its own state: isEnabled() of a control in a panel locked just before is false.
            lockedControls_.emplace_back(w, !w->testAttribute(Qt::WA_ForceDisabled));
            w->setEnabled(false);
        }
    } else {
        for (auto& [w, enabled] : lockedControls_) w->setEnabled(enabled);
        lockedControls_.clear();
    }
}

void TForm1::BitBtn4Click(QObject* sender) {
    if (outputRunning_) return;
    BatchPromptEnabled = true;
    const bool save = sender == sBitBtn2;
    sProgressBar2->setMaximum(
        ClampInt(int64_t{StrToIntDef(Std(RowCount->text()), 0)} * StrToIntDef(Std(ColCount->text()), 0) * 3));
    sProgressBar2->setValue(0);
    std::string base;
    if (save) {
        platform::FileDialogRequest request = SaveDialog1;
        if (request.filter.empty()) request.filter = kSaveDialogFilter;
        if (savePdf_) request.filterIndex = 2;  // the PDF entry
        if (!platform::Dialogs().SaveFile(request) || request.fileName.empty()) return;
        base = request.fileName;
        if (savePdf_ && !NamesPdf(base)) base += ".pdf";
        RememberDialogFolder(SaveDialog1, base);
    }
    repaint();

    class TWindowOutput : public TOutputHost {
    public:
        explicit TWindowOutput(TForm1& form) : form_(form) {}
        void OverallProgress(int64_t position, int64_t maximum) override {
            form_.sProgressBar2->setMaximum(ClampInt(maximum));
            form_.sProgressBar2->setValue(ClampInt(position));
        }
        void SheetProgress(int position) override { form_.sProgressBar1->setValue(position); }
        int BatchPrompt() override {
            if (!form_.BatchPromptEnabled) return kIdRetry;
            std::string text;
            for (int entry = kTextBatchFirstLine; entry <= kTextBatchLastLine; ++entry)
                text += (entry > kTextBatchFirstLine ? "\r" : "") + form_.Texts.Entry(entry);
            auto answer =
                platform::Dialogs().MessageBox(text, form_.Texts.Entry(kTextBatchCaption),
                                               platform::MessageButtons::AbortRetryIgnore, platform::MessageIcon::None);
            if (answer == platform::MessageResult::Ignore) form_.BatchPromptEnabled = false;
            return int(answer);
        }
        bool Cancelled() override {
            ++SheetsOut;
            form_.sProgressBar2->show();
            QCoreApplication::processEvents();
            return form_.CancelRequested;
        }
        /// Sheets finished so far (each is followed by the check for a cancel).
        int64_t SheetsOut = 0;
        // A long sheet is made on a worker thread: the window keeps answering meanwhile.
        bool Interrupted() override {
            QCoreApplication::processEvents();
            return form_.CancelRequested;
        }

    private:
        TForm1& form_;
    };

    sSpeedButton1->show();
    LockForOutput(true);
    struct Cleanup {
        TForm1& form;
        ~Cleanup() {
            form.sSpeedButton1->hide();
            form.CancelRequested = false;
            form.SheetImage.reset();
            form.LockForOutput(false);
        }
    } cleanup{*this};

    SheetImage = std::make_unique<TDIB>();
    // Only the poster's pages, gathered range by range: numbers beyond them would only make
    // blank sheets, and a typed 1-2000000000 stays small.
    TIntArray pages = SetAsString1.AsArrayWithin(
        1, int32_t(std::clamp<int64_t>(StrToIntDef(Std(AllCount->text()), 0), 0, INT32_MAX)));
    TSheetLayout layout = SheetLayoutOf(CurrentSheet(), CurrentLayout());
    if (pages.empty()) {
        ShowRunSummary({});  // nothing chosen
        return;
    }
    // Read when the first page is made, as every page's place depends on it.
    layout.Columns = StrToInt(Std(ColCount->text()));
    if (!SourceImage) throw EInvalidOperation("There is no picture to output");
    layout.Enlargement =
        EnlargeChoice && EnlargeChoice->currentIndex() == 1 ? TEnlargement::Blocks : TEnlargement::Smooth;
    layout.Labels = LabelsChoice && LabelsChoice->isChecked();
    layout.Halftone = CurrentHalftone();
    TWindowOutput host(*this);
    std::vector<int> chosen(pages.begin(), pages.end());
    if (save)
        RefuseOutputOverPicture(NamesPdf(base) ? std::vector<std::string>{base} : SheetFileNames(layout, chosen, base),
                                PictureOrigin.FileName);
    TRunReport report;
    report.Kind = !save ? TRunKind::Print : NamesPdf(base) ? TRunKind::Pdf : TRunKind::Sheets;
    report.Chosen = int64_t(chosen.size());
    report.Map = layout.Labels;
    report.Where = save ? base : platform::Printer().PrinterName();
    try {
        if (report.Kind == TRunKind::Pdf) {
            report.Done = WritePosterPdf(layout, *SourceImage, PictureOrigin, chosen, ColorDepth, base, host);
            // A cancelled PDF is not written: how far it got is how many sheets were drawn.
            if (report.Done < report.Chosen) report.Done = std::min(host.SheetsOut, report.Chosen);
        } else {
            report.Done = RunOutput(save ? TOutputMode::Save : TOutputMode::Print, layout, *SourceImage, chosen,
                                    ColorDepth, base, host);
        }
        if (report.Done < report.Chosen || (report.Kind == TRunKind::Pdf && CancelRequested))
            report.End = TRunEnd::Cancelled;
    } catch (const EAbort&) {
        report.End = TRunEnd::Cancelled;
        report.Done = host.SheetsOut;
        ShowRunSummary(report);
        throw;
    } catch (...) {
        report.End = TRunEnd::Failed;
        report.Done = host.SheetsOut;
        ShowRunSummary(report);
        throw;
    }
    ShowRunSummary(report);
}

void TForm1::ShowRunSummary(const TRunReport& report) {
    const QString summary = QString::fromStdString(RunSummary(report, LanguageOf(Texts)));
    // Files that are there can be looked at: the folder is a click away.
    const bool filesThere = report.Kind != TRunKind::Print && report.Done > 0 &&
        !(report.Kind == TRunKind::Pdf && report.End != TRunEnd::Finished);
    ShowStatusMessage(summary, filesThere ? QString::fromStdString(OutputFolder(report)) : QString());
}

void TForm1::SaveAsPdf() {
    savePdf_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{savePdf_};
    BitBtn4Click(sBitBtn2);
}

}  // namespace tilvorn
