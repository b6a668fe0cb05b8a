// The view control: placement by its five settings, drawing through the image's own Draw,
// sharing of the shown picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <cstring>

#include "view/DIBView.h"

using namespace tilvorn;

namespace {

// Every test calls this first, because Qt widgets need a QApplication. argc and argv are static
// because QApplication keeps referring to them for its whole life.
QApplication& App() {
    static int argc = 1;
    static char name[] = "tilvorn_view_tests";
    static char* argv[] = {name, nullptr};
    // Left alive to the end: destroying it among the other statics at exit is not safe.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A 24-bit picture with all Size() bytes zeroed, so the picture is black.
void MakePicture(TDIB& dib, int w, int h) {
    dib.SetSize(w, h, 24);
    std::memset(dib.Pixels(), 0, size_t(dib.Size()));
}

// The fields are in the order PlacesThePictureBySettings applies them: auto-stretch, centre, keep
// aspect, stretch, then the view width and height.
struct Settings {
    bool autoStretch, center, keepAspect, stretch;
    int viewWidth, viewHeight;
};

// Centred and keeping the aspect, but not stretched.
const Settings kMainWindow{false, true, true, false, 0, 0};

}  // namespace

TEST(DIBView, StartsWithItsDefaults) {
    App();
    TDIBView view;
    EXPECT_EQ(view.width(), 105);
    EXPECT_EQ(view.height(), 105);
    EXPECT_FALSE(view.AutoStretch() || view.Center() || view.KeepAspect() || view.Stretch());
    EXPECT_EQ(view.ViewWidth(), 0);
    EXPECT_TRUE(view.DIB().Empty());
    // Any client size gives an empty rectangle while the image is empty.
    EXPECT_EQ(view.PaintRect(709, 450), TRect{});  // an empty image paints nothing
    // Negative view sizes are stored as 0.
    view.SetViewWidth(-5);
    EXPECT_EQ(view.ViewWidth(), 0);
    view.SetViewHeight(-1);
    EXPECT_EQ(view.ViewHeight(), 0);
}

TEST(DIBView, PlacesThePictureBySettings) {
    App();
    // Worked cases for a 709 × 450 client. A 700 × 400 picture centred gives x (709-700)/2 = 4 and
    // y 25. An 800 × 500 picture gives -45.5, which ends up as -45, and -25. Auto-stretch fits
    // 1000 × 1000 into 450 × 450 at x 129. A view size of 1418 × 450 halves to 709 × 225. A view
    // size of 0 keeps the picture's own dimension, so 100 × 0 draws 100 × 70.
    struct Case {
        const char* what;
        Settings settings;
        int dw, dh;
        TRect expected;  // in a 709 × 450 client
    } cases[] = {
        {"main window, smaller picture", kMainWindow, 700, 400, Bounds(4, 25, 700, 400)},
        {"main window, larger picture", kMainWindow, 800, 500, Bounds(-45, -25, 800, 500)},
        {"stretch keeping aspect: 32-bit scale rounds 354.5 up",
         {false, true, true, true, 0, 0},
         200,
         100,
         Bounds(0, 47, 709, 355)},
        {"auto-stretch shrinks a large picture",
         {true, true, false, false, 0, 0},
         1000,
         1000,
         Bounds(129, 0, 450, 450)},
        {"auto-stretch leaves a small picture", {true, true, false, false, 0, 0}, 300, 200, Bounds(204, 125, 300, 200)},
        {"stretch without aspect fills the client", {false, false, false, true, 0, 0}, 30, 70, Bounds(0, 0, 709, 450)},
        {"no settings: own size at the top left", {false, false, false, false, 0, 0}, 30, 70, Bounds(0, 0, 30, 70)},
        {"view size that fits is drawn unreduced", {true, false, false, false, 100, 0}, 30, 70, Bounds(0, 0, 100, 70)},
        {"view size too large is fitted with its proportion",
         {true, false, false, false, 1418, 450},
         30,
         70,
         Bounds(0, 0, 709, 225)},
        {"view size without auto-stretch", {false, true, false, false, 0, 1000}, 30, 70, Bounds(339, -275, 30, 1000)},
    };
    // Each case gets a fresh view, so no setting carries over from an earlier case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDIBView view;
        view.SetAutoStretch(c.settings.autoStretch);
        view.SetCenter(c.settings.center);
        view.SetKeepAspect(c.settings.keepAspect);
        view.SetStretch(c.settings.stretch);
        view.SetViewWidth(c.settings.viewWidth);
        view.SetViewHeight(c.settings.viewHeight);
        MakePicture(view.DIB(), c.dw, c.dh);
        EXPECT_EQ(view.PaintRect(709, 450), c.expected);
    }
}

TEST(DIBView, PaintsThroughTheImagesOwnDrawAndLeavesTheRest) {
    App();
    QWidget parent;
    parent.resize(20, 10);
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 255));
    parent.setPalette(palette);
    // The view is a child of a parent painted blue, so grabbing the parent shows whatever the view
    // does not cover.
    TDIBView view(&parent);
    view.resize(20, 10);
    view.SetCenter(true);
    // A 4 × 2 indexed picture: left half red, right half green.
    TDIB& dib = view.DIB();
    // Colour table entries run blue, green, red, reserved, so entry 1 is red and entry 2 is green.
    dib.ColorTable[1] = {0, 0, 255, 0};
    dib.ColorTable[2] = {0, 255, 0, 0};
    dib.SetSize(4, 2, 8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) dib.ScanLine(y)[x] = x < 2 ? 1 : 2;
    // Grabbing the parent also renders the child view on top of the blue background.
    QImage shot = parent.grab().toImage();
    // Centred at (8, 4): red at x 8..9, green at 10..11, the parent's blue around it.
    EXPECT_EQ(shot.pixelColor(8, 4), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(9, 5), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(11, 5), QColor(0, 255, 0));
    EXPECT_EQ(shot.pixelColor(7, 4), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(12, 4), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(8, 6), QColor(0, 0, 255));
    // Stretched to the whole client: nearest-neighbour, each source pixel 5 × 5.
    view.SetCenter(false);
    view.SetStretch(true);
    shot = parent.grab().toImage();
    // Stretched from 4 × 2 to 20 × 10, each source pixel covers 5 × 5: x 9 falls in source column
    // 1 (red) and x 10 in source column 2 (green).
    EXPECT_EQ(shot.pixelColor(9, 9), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(10, 0), QColor(0, 255, 0));
}

TEST(DIBView, SettingTheImageSharesIt) {
    App();
    TDIBView view;
    TDIB picture;
    MakePicture(picture, 6, 3);
    view.SetDIB(picture);
    // The view holds the same store as picture, not a copy of it.
    EXPECT_EQ(view.DIB().Image(), picture.Image());
    TDIBStore* shared = picture.Image();
    view.SetDIB(view.DIB());  // its own image: nothing happens
    EXPECT_EQ(view.DIB().Image(), shared);
    // A 24-bit picture has no palette; the 8-bit indexed picture set next does have one.
    EXPECT_EQ(view.Palette(), nullptr);
    TDIB indexed;
    indexed.SetSize(2, 2, 8);
    view.SetDIB(indexed);
    EXPECT_NE(view.Palette(), nullptr);
}

TEST(DIBView, ReportsClicksAndPointerMoves) {
    App();
    TDIBView view;
    view.resize(50, 40);
    QSignalSpy clicks(&view, &TDIBView::OnClick);
    QSignalSpy moves(&view, &TDIBView::OnMouseMove);
    // The move event is sent straight to the view, so its position reaches OnMouseMove as given.
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 12), view.mapToGlobal(QPointF(10, 12)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(7, 8));
    QTest::mouseClick(&view, Qt::RightButton, Qt::NoModifier, QPoint(7, 8));
    // Of the left and right clicks, only one produces OnClick.
    EXPECT_EQ(clicks.count(), 1);
    ASSERT_GE(moves.count(), 1);
    // The first move carries the x and y of the move event sent above, as arguments 1 and 2.
    EXPECT_EQ(moves.first().at(1).toInt(), 10);
    EXPECT_EQ(moves.first().at(2).toInt(), 12);
}
