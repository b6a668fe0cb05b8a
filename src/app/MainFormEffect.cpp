// The main window's effect choice beside the enlargement: the poster printed as a screen of
// dots, their pitch, ink and shape. The controls only say what the poster library's THalftone
// holds; the preview and the output take it from CurrentHalftone.
#include <QColorDialog>
#include <QPixmap>
#include <algorithm>
#include <iterator>

#include "app/MainForm.h"
#include "poster/Halftone.h"

namespace tilvorn {

namespace {

// The ink list's order.
constexpr THalftoneInk kInks[] = {THalftoneInk::Black, THalftoneInk::Colour, THalftoneInk::Picture, THalftoneInk::Cmyk};
// Kept in the same order as kInks, so the ink list's row i stands for kInks[i]; row 1 is the
// one-colour ink that EffectChange shows the colour button for.
constexpr TExtraText kInkTexts[] = {TExtraText::DotsBlack, TExtraText::DotsOneColour, TExtraText::DotsPictureColours,
                                    TExtraText::DotsCmyk};

}  // namespace

// Each control reports its change through HandleEvent to EffectChange; the closing
// ApplyEffectTexts and EffectChange set the texts and hide the dot controls while "none" is
// chosen.
void TForm1::BuildEffectChoices() {
    EffectChoice = new QComboBox(sPanel2);
    EffectChoice->setObjectName("EffectChoice");
    EffectChoice->addItem(Extra(TExtraText::EffectNone));
    EffectChoice->addItem(Extra(TExtraText::EffectDots));
    EffectChoice->setCurrentIndex(0);
    DotPitch = new QDoubleSpinBox(sPanel2);
    DotPitch->setObjectName("DotPitch");
    DotPitch->setDecimals(1);
    DotPitch->setRange(kLeastDotMm, kMostDotMm);
    DotPitch->setSingleStep(1);
    DotPitch->setValue(8);
    DotInk = new QComboBox(sPanel2);
    DotInk->setObjectName("DotInk");
    for (TExtraText text : kInkTexts) DotInk->addItem(Extra(text));
    DotShape = new QComboBox(sPanel2);
    DotShape->setObjectName("DotShape");
    DotShape->addItem(Extra(TExtraText::DotsRound));
    DotShape->addItem(Extra(TExtraText::DotsSquare));
    DotColour = new QPushButton(sPanel2);
    DotColour->setObjectName("DotColour");
    // Must follow the button's creation, since SetDotColour sets its icon.
    SetDotColour(DotColourValue);
    for (QComboBox* list : {EffectChoice, DotInk, DotShape})
        connect(list, &QComboBox::currentIndexChanged, this, [this] { HandleEvent([this] { EffectChange(); }); });
    // editingFinished rather than valueChanged, so the preview is rebuilt once an edit ends, not
    // at every keystroke.
    connect(DotPitch, &QDoubleSpinBox::editingFinished, this, [this] { HandleEvent([this] { EffectChange(); }); });
    connect(DotColour, &QPushButton::clicked, this, [this] {
        HandleEvent([this] {
            const QColor chosen =
                QColorDialog::getColor(QColor::fromRgb(QRgb(DotColourValue)), this, Extra(TExtraText::DotColourTitle));
            // An invalid colour means the dialog was cancelled, so the colour is left as it was.
            if (!chosen.isValid()) return;
            // QRgb carries alpha in its top byte; the mask keeps red, green and blue, so opaque
            // red 0xFFFF0000 becomes 0xFF0000.
            SetDotColour(uint32_t(chosen.rgb()) & 0xFFFFFF);
            EffectChange();
        });
    });
    ApplyEffectTexts();
    EffectChange();
}

void TForm1::ApplyEffectTexts() {
    // Returns while EffectChoice is null, that is before BuildEffectChoices has made the controls
    // this method uses.
    if (!EffectChoice) return;
    EffectChoice->setItemText(0, Extra(TExtraText::EffectNone));
    EffectChoice->setItemText(1, Extra(TExtraText::EffectDots));
    DotPitch->setSuffix(Extra(TExtraText::DotPitchSuffix));
    for (int i = 0; i < int(std::size(kInkTexts)); ++i) DotInk->setItemText(i, Extra(kInkTexts[i]));
    DotShape->setItemText(0, Extra(TExtraText::DotsRound));
    DotShape->setItemText(1, Extra(TExtraText::DotsSquare));
    DotColour->setText(Extra(TExtraText::DotColourTitle));
}

void TForm1::SetDotColour(uint32_t rgb) {
    DotColourValue = rgb & 0xFFFFFF;
    // A swatch of the colour as the button's icon.
    QPixmap swatch(16, 16);
    swatch.fill(QColor::fromRgb(QRgb(DotColourValue)));
    DotColour->setIcon(QIcon(swatch));
}

THalftone TForm1::CurrentHalftone() const {
    THalftone h;
    // With no dots chosen, or no controls yet, the default THalftone is returned.
    if (!EffectChoice || EffectChoice->currentIndex() != 1) return h;
    h.DotMm = DotPitch->value();
    // The clamp turns index -1 (nothing selected) into Black and any index past the end into the
    // last ink.
    h.Ink = kInks[std::clamp(DotInk->currentIndex(), 0, int(std::size(kInks)) - 1)];
    h.Shape = DotShape->currentIndex() == 1 ? THalftoneShape::Square : THalftoneShape::Round;
    h.Colour = DotColourValue;
    return h;
}

// Dereferences every effect control, so it needs BuildEffectChoices to have run; visibility is
// updated even without a picture.
void TForm1::EffectChange() {
    const bool dots = EffectChoice->currentIndex() == 1;
    for (QWidget* control : std::initializer_list<QWidget*>{DotPitch, DotInk, DotShape}) control->setVisible(dots);
    DotColour->setVisible(dots && DotInk->currentIndex() == 1);
    if (!HasPicture()) return;
    BuildPreview();
    // Index -1 means no split mode is selected, so there are no marks to draw.
    if (sComboBox2->currentIndex() != -1) ShowPreviewMarks();
}

}  // namespace tilvorn
