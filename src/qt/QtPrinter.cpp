/*
 * Puts pictures on paper through Qt PrintSupport: each picture is turned into a 24-bit QImage and
 * painted at dot coordinates on a QPrinter job. The base class keeps two kinds of QPrinter. One is
 * kept for reading device capabilities and is rebuilt lazily after DeviceChanged(). The other,
 * with its QPainter, lives for a single job. Calls must run BeginDoc, then Draw and NewPage, then
 * EndDoc or Abort; Printing() is true only while the painter is active. TQtPrinter follows the
 * current system printer by name, and TPdfPrinter writes each job to a numbered PDF file.
 */
#include "qt/QtPrinter.h"

#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>
#include <cstring>

#include "core/Exceptions.h"
#include "image/DIB.h"

namespace tilvorn::platform {

// Works on a local copy so the caller's picture is left alone. Other bit depths are converted by
// drawing onto a 24-bit canvas. Rows are copied one at a time, Width*3 bytes each, so the QImage's
// own row padding does not matter; a width of 5 copies 15 bytes per row.
QImage ToQImage(const TDIB& picture) {
    TDIB rgb;
    TDIB shared;
    shared.Assign(picture);
    if (shared.BitCount() == 24) {
        rgb.Assign(shared);
    } else {
        rgb.SetSize(shared.Width(), shared.Height(), 24);
        rgb.Canvas().Draw(0, 0, shared);
    }
    QImage image(rgb.Width(), rgb.Height(), QImage::Format_BGR888);
    for (int y = 0; y < rgb.Height(); ++y) std::memcpy(image.scanLine(y), rgb.ScanLine(y), size_t(rgb.Width()) * 3);
    return image;
}

TQPrinterBase::TQPrinterBase() = default;

TQPrinterBase::~TQPrinterBase() {
    if (painter_ && painter_->isActive()) painter_->end();
}

// The next GetDeviceCaps then builds a fresh QPrinter for the new device through CapsPrinter().
void TQPrinterBase::DeviceChanged() { caps_.reset(); }

QPrinter& TQPrinterBase::CapsPrinter() {
    if (!caps_) caps_ = NewPrinter();
    return *caps_;
}

// Every value is in device pixels rounded to whole dots. The offsets are the printable corner
// minus the paper corner, so a 5 mm strip at 300 dpi gives lround(59.06) = 59. A cap not handled
// in the switch gives 0.
int TQPrinterBase::GetDeviceCaps(DeviceCap cap) {
    QPrinter& printer = CapsPrinter();
    QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    QRectF page = printer.pageRect(QPrinter::DevicePixel);
    auto dots = [](double value) { return static_cast<int>(std::lround(value)); };
    switch (cap) {
        case DeviceCap::HORZRES:
            return dots(page.width());
        case DeviceCap::VERTRES:
            return dots(page.height());
        case DeviceCap::LOGPIXELSX:
        case DeviceCap::LOGPIXELSY:
            return printer.resolution();
        case DeviceCap::PHYSICALWIDTH:
            return dots(paper.width());
        case DeviceCap::PHYSICALHEIGHT:
            return dots(paper.height());
        case DeviceCap::PHYSICALOFFSETX:
            return dots(page.left() - paper.left());
        case DeviceCap::PHYSICALOFFSETY:
            return dots(page.top() - paper.top());
    }
    return 0;
}

// Each job gets a QPrinter of its own, separate from the capability printer. If the painter cannot
// begin, both are dropped so Printing() stays false and BeginDoc can be tried again.
void TQPrinterBase::BeginDoc() {
    if (Printing()) throw Exception(kPrintingInProgress);
    job_ = NewPrinter();
    job_->setDocName(QString::fromStdString(title_));
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(job_.get())) {
        painter_.reset();
        job_.reset();
        throw Exception("Printer is not ready: the print job could not be started");
    }
}

// An empty picture is skipped quietly rather than handed to Qt.
void TQPrinterBase::Draw(int x, int y, const TDIB& picture) {
    if (!Printing()) throw Exception(kNotPrinting);
    if (picture.Width() < 1 || picture.Height() < 1) return;
    // The painter's origin is the printable area's corner and one unit is one dot.
    painter_->drawImage(QPoint(x, y), ToQImage(picture));
}

void TQPrinterBase::NewPage() {
    if (!Printing()) throw Exception(kNotPrinting);
    job_->newPage();
}

// Painter and job are released before the error is raised, so even a failed finish leaves the
// object ready for the next BeginDoc.
void TQPrinterBase::EndDoc() {
    if (!Printing()) throw Exception(kNotPrinting);
    bool ended = painter_->end();
    painter_.reset();
    job_.reset();
    if (!ended) throw Exception("The print job could not be finished");
}

// Without a running job this does nothing, so it may be called on any cleanup path.
void TQPrinterBase::Abort() {
    if (!Printing()) return;
    job_->abort();
    painter_->end();
    painter_.reset();
    job_.reset();
}

bool TQPrinterBase::Printing() { return painter_ && painter_->isActive(); }

// ---------------------------------------------------------------------------------------------

TQtPrinter::TQtPrinter(QWidget* dialogParent) : dialogParent_(dialogParent) {
    // This name can be empty when the system has no default; PrinterIndex() then substitutes the
    // first printer.
    currentName_ = QPrinterInfo::defaultPrinterName().toStdString();
}

std::vector<std::string> TQtPrinter::Printers() {
    std::vector<std::string> names;
    for (const QString& name : QPrinterInfo::availablePrinterNames()) names.push_back(name.toStdString());
    return names;
}

// The index is looked up by name on every call because the list of printers can change. With
// printers {"A","B"} and a current name of "C", the name becomes "A", the capabilities are dropped
// and 0 is returned.
int TQtPrinter::PrinterIndex() {
    std::vector<std::string> names = Printers();
    if (names.empty()) return -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == currentName_) return static_cast<int>(i);
    // No default printer, or the current one went away: the first one stands in.
    currentName_ = names.front();
    DeviceChanged();
    return 0;
}

// Capabilities are dropped only when the chosen name differs, so choosing the same printer keeps
// the cached QPrinter.
void TQtPrinter::SetPrinterIndex(int index) {
    std::vector<std::string> names = Printers();
    if (index < 0 || index >= static_cast<int>(names.size())) throw Exception(kPrinterIndexOutOfRange);
    if (names[index] != currentName_) DeviceChanged();
    currentName_ = names[index];
}

// The dialog edits a fresh printer for the current device. Only an accepted dialog changes the
// current name, and it raises when no printer exists.
bool TQtPrinter::PrintDialog() {
    std::unique_ptr<QPrinter> printer = NewPrinter();
    QPrintDialog dialog(printer.get(), dialogParent_);
    bool confirmed = dialog.exec() == QDialog::Accepted;
    if (confirmed) {
        std::string chosen = printer->printerName().toStdString();
        if (chosen != currentName_) {
            currentName_ = chosen;
            DeviceChanged();
        }
    }
    return confirmed;
}

// PrinterIndex() also repairs currentName_ when the printer it named has gone away.
std::unique_ptr<QPrinter> TQtPrinter::NewPrinter() {
    if (PrinterIndex() < 0) throw Exception(kNoDefaultPrinter);
    QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(currentName_));
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

// ---------------------------------------------------------------------------------------------

TPdfPrinter::TPdfPrinter(std::string directory, int dpi, double stripMm)
    : directory_(std::move(directory)), dpi_(dpi), stripMm_(stripMm) {}

// Only index 0 exists, matching the single "PDF" entry.
void TPdfPrinter::SetPrinterIndex(int index) {
    if (index != 0) throw Exception(kPrinterIndexOutOfRange);
}

// nextFile_ must be set before the base BeginDoc, because NewPrinter reads it. The file is
// recorded only after the job has started, so a failed start reuses the number; after two jobs the
// next one is job3.pdf.
void TPdfPrinter::BeginDoc() {
    nextFile_ = directory_ + "/job" + std::to_string(files_.size() + 1) + ".pdf";
    TQPrinterBase::BeginDoc();
    files_.push_back(nextFile_);
}

// Before the first job nextFile_ is empty, so a capability printer writes to caps.pdf. The same
// margin of stripMm_ is set on all four sides.
std::unique_ptr<QPrinter> TPdfPrinter::NewPrinter() {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setResolution(dpi_);
    printer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                       QMarginsF(stripMm_, stripMm_, stripMm_, stripMm_), QPageLayout::Millimeter));
    printer->setOutputFileName(QString::fromStdString(nextFile_.empty() ? directory_ + "/caps.pdf" : nextFile_));
    return printer;
}

}  // namespace tilvorn::platform
