// The effect choice beside the enlargement: dots on the preview and on the saved sheets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "WindowSupport.h"
#include "view/DIBView.h"
#include "poster/HalftoneMeasure.h"
#include "readers/JpegFile.h"

namespace tilvorn::test {
namespace {

class EffectWindowTest : public WindowTest {
protected:
    // A light grey picture, so that the dots stand apart.
    void GiveLightPicture(int width, int height) {
        auto picture = std::make_unique<TDIB>();
        picture->SetSize(width, height, 24);
        for (int y = 0; y < height; ++y) std::memset(picture->ScanLine(y), 215, size_t(width) * 3);
        form->SetSourceImage(std::move(picture));
    }
};

TEST_F(EffectWindowTest, DotsShowOnThePreviewAndOnTheSavedSheetsAtTheirPitch) {
    AddPrinter("Office", 300, 50, 60, 50, 60);
    Start();
    GiveLightPicture(400, 300);
    ASSERT_NE(form->EffectChoice, nullptr);
    EXPECT_EQ(form->EffectChoice->currentIndex(), 0) << "no effect by default";
    EXPECT_FALSE(form->CurrentHalftone().On());
    EXPECT_FALSE(form->DotPitch->isVisible());

    form->DotPitch->setValue(25);
    form->EffectChoice->setCurrentIndex(1);
    EXPECT_TRUE(form->DotPitch->isVisible());
    EXPECT_FALSE(form->DotColour->isVisible()) << "black dots need no colour";
    ASSERT_TRUE(form->CurrentHalftone().On());
    EXPECT_EQ(form->CurrentHalftone().DotMm, 25);

    // The preview: dots a pitch apart at the preview's scale.
    TDIB& preview = form->DIBView1->DIB();
    ASSERT_FALSE(preview.Empty());
    const double scale = double(preview.Width()) / form->NewWidth->Value();
    const TLattice onScreen = MeasureLattice(DotCentres(preview, 0, 200, 10), 25 * scale);
    EXPECT_NEAR(onScreen.Pitch, 25 * scale, 0.05 * 25 * scale);

    // A saved sheet: dots a pitch apart at the printer's resolution.
    const std::string dir = TempDir("effect-sheets");
    form->SetAsString1.SetAsString("1");
    dialogs.saveAnswers.push_back(dir + "/wall");
    form->HandleEvent([this] { form->BitBtn4Click(form->sBitBtn2); });
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text;
    auto sheet = ReadJpegFile(dir + "/wall(1;1).JPG");
    const double pitch = 25 * 300 * 0.03937;
    const TLattice onPaper = MeasureLattice(DotCentres(*sheet, 0, 128), pitch);
    EXPECT_NEAR(onPaper.Pitch, pitch, 0.01 * pitch);
    // The window measured is not a whole number of cells (the cells' own coverage is held to
    // 3 % by the screen's tests), so its parts of cells leave a little more room.
    EXPECT_NEAR(InkCoverage(*sheet, 500, 500, 1500, 1500, 0), 1 - std::pow((215 / 255.0 + 0.055) / 1.055, 2.4), 0.04);

    // Dots of one colour ask for it; the choice of colour reaches the dots.
    form->DotInk->setCurrentIndex(1);
    EXPECT_TRUE(form->DotColour->isVisible());
    form->SetDotColour(0xC02040);
    EXPECT_EQ(form->CurrentHalftone().Ink, THalftoneInk::Colour);
    EXPECT_EQ(form->CurrentHalftone().Colour, 0xC02040u);
    form->EffectChoice->setCurrentIndex(0);
    EXPECT_FALSE(form->CurrentHalftone().On());
    EXPECT_FALSE(form->DotInk->isVisible());
}

}  // namespace
}  // namespace tilvorn::test
