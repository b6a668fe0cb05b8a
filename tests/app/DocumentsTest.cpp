// Rendering a document into the picture: the steps seen by the window (progress stages,
// messages, replacement, size reset, split mode), the sizes per extension, the content, and
// every way out. Scripted documents for the steps; files made by Pillow, ImageMagick and
// LibreOffice for the real renderer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/PictureMemory.h"
#include "poster/Documents.h"
#include "qt/QtDocumentRenderer.h"
#include "support/TestSupport.h"

namespace tilvorn {
namespace {

namespace fs = std::filesystem;
using platform::EDocumentError;
using platform::TDocumentSize;
using platform::TScriptedDocumentRenderer;

/// Records what rendering does to the window, in order.
class TRecordingWindow : public TDocumentWindow {
public:
    // The window's calls as strings, one per call, such as "max 3", "progress 1" or "picture
    // 600x840x24"; the tests compare this whole list against an expected order.
    std::vector<std::string> log;
    // The window's current source image. The tests compare its address before and after rendering
    // to tell whether it was replaced.
    std::unique_ptr<TDIB> picture;
    int progress = 0, progressMax = 0, newWidth = 0;
    std::function<void()> onMessages;  // runs inside ProcessMessages, as another handler would

    void SetProgressMax(int maximum) override {
        progressMax = maximum;
        log.push_back("max " + std::to_string(maximum));
    }
    void SetProgress(int position) override {
        progress = position;
        log.push_back("progress " + std::to_string(position));
    }
    // Logs the pump and then runs onMessages, so a test can change the window partway through a
    // render. The test of a picture brought in while messages run does this on the second pump.
    void ProcessMessages() override {
        log.push_back("messages");
        if (onMessages) onMessages();
    }
    TDIB* SourceImage() override { return picture.get(); }
    // Dereferences newPicture, so it needs a non-null picture. It logs width x height x bits, then
    // takes ownership, which destroys the previous picture.
    void ReplaceSourceImage(std::unique_ptr<TDIB> newPicture) override {
        log.push_back("picture " + std::to_string(newPicture->Width()) + "x" + std::to_string(newPicture->Height()) +
                      "x" + std::to_string(newPicture->BitCount()));
        picture = std::move(newPicture);
    }
    void SetNewWidth(int width) override {
        newWidth = width;
        log.push_back("width " + std::to_string(width));
    }
    void SelectSplitModeAsIs() override { log.push_back("split as is"); }
};

// Makes a blank 24-bit picture. The tests give the window odd sizes such as 5x5, 5x4 or 3x3
// beforehand, so that a rendered picture can be told apart from the one that was already there.
std::unique_ptr<TDIB> Picture(int width, int height) {
    auto picture = std::make_unique<TDIB>();
    picture->SetSize(width, height, 24);
    return picture;
}

/// A dark square over the top left quarter of whatever size it is drawn at.
std::uint32_t DarkTopLeftQuarter(int x, int y, int width, int height) {
    // Drawn at 600x840, pixels with x < 300 and y < 420 get 0x101010 and all others get white. So
    // pixel (0,0) is dark and pixel (599,839) is white.
    return x < width / 2 && y < height / 2 ? 0x101010 : 0xFFFFFF;
}

// Reads three bytes at bgr. 0x10 (16) in every channel counts as dark; the 0xFF of white paper
// does not.
bool IsDark(const std::uint8_t* bgr) { return bgr[0] < 100 && bgr[1] < 100 && bgr[2] < 100; }

// Only the .doc, .xls and .pdf extensions are stretched, in any letter case. The extension is
// taken from the last path part: a bare "pdf" and a file inside "dir.pdf/" stay auto-sized, and so
// do .docx and .xlsx.
TEST(DocumentSizeMode, SixFoldForDocXlsAndPdfOnly) {
    struct Case {
        const char* name;
        TDocumentSizeMode mode;
    };
    const Case cases[] = {
        {"letter.doc", TDocumentSizeMode::smStretch},   {"LETTER.DOC", TDocumentSizeMode::smStretch},
        {"sheet.xls", TDocumentSizeMode::smStretch},    {"/a.b/page.Pdf", TDocumentSizeMode::smStretch},
        {"letter.docx", TDocumentSizeMode::smAutoSize}, {"sheet.xlsx", TDocumentSizeMode::smAutoSize},
        {"anim.gif", TDocumentSizeMode::smAutoSize},    {"text.odt", TDocumentSizeMode::smAutoSize},
        {"pdf", TDocumentSizeMode::smAutoSize},         {"/dir.pdf/noextension", TDocumentSizeMode::smAutoSize},
    };
    for (const Case& c : cases) EXPECT_EQ(DocumentSizeModeFor(c.name), c.mode) << c.name;
}

// Stretched files are drawn at six times their natural size: 100x140 becomes 600x840 and 794x1123
// becomes 4764x6738. Every other file keeps its natural size.
TEST(RenderDocument, GoesThroughItsStagesAndReplacesThePicture) {
    struct Case {
        const char* name;
        TDocumentSize natural;
        int width, height;
    };
    const Case cases[] = {
        {"letter.doc", {100, 140}, 600, 840},  {"sheet.XLS", {30, 20}, 180, 120}, {"page.pdf", {794, 1123}, 4764, 6738},
        {"letter.docx", {100, 140}, 100, 140}, {"sheet.xlsx", {30, 20}, 30, 20},  {"anim.gif", {7, 3}, 7, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedDocumentRenderer renderer;
        // The script fields are natural size, drawing function, opening error and drawing error.
        // Empty error strings let both steps succeed.
        renderer.scripts[c.name] = {c.natural, DarkTopLeftQuarter, "", ""};
        TRecordingWindow window;
        window.picture = Picture(5, 5);
        RenderDocumentFile(window, c.name, renderer);

        std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        // There are three stages, each followed by a message pump. The picture is replaced after
        // stage 1, the width is set after stage 2 and split mode is chosen after stage 3. Progress
        // then returns to 0.
        std::vector<std::string> expected = {"max 3",
                                             "progress 1",
                                             "messages",
                                             "picture " + size + "x24",
                                             "progress 2",
                                             "messages",
                                             "width " + std::to_string(c.width),
                                             "progress 3",
                                             "messages",
                                             "split as is",
                                             "progress 0"};
        EXPECT_EQ(window.log, expected);
        EXPECT_EQ(renderer.opened, std::vector<std::string>{c.name});
        EXPECT_EQ(renderer.drawnSizes, (std::vector<TDocumentSize>{{c.width, c.height}}));
        // Zero open documents means the renderer's document was closed again after drawing.
        EXPECT_EQ(renderer.openDocuments, 0);
        ASSERT_EQ(window.picture->Width(), c.width);
        // The drawing landed in the picture: dark top left, white paper bottom right.
        EXPECT_TRUE(IsDark(window.picture->ScanLine(0)));
        // The last pixel of the bottom row lies 3 * (width - 1) bytes into that scan line.
        EXPECT_FALSE(IsDark(window.picture->ScanLine(c.height - 1) + 3 * (c.width - 1)));
    }
}

TEST(RenderDocument, EveryWayOutResetsTheProgressAndClosesTheDocument) {
    struct Case {
        const char* what;
        TScriptedDocumentRenderer::Script script;
        const char* name;
        std::string error;
        bool pictureReplaced;
    };
    // In the oversize case, 40000 x 6 = 240000 pixels a side, and 240000² x 3 bytes = 172.8 GB.
    // That is far over the limit of 2 << 30 = 2147483648 bytes, shown as 2.1 GB.
    const Case cases[] = {
        {"no renderer for it",
         {},
         "unscripted.xyz",
         "Cannot open \"unscripted.xyz\": nothing installed here can draw this kind of file.",
         false},
        {"fails to open",
         {{10, 10}, nullptr, "Cannot open \"a.doc\": no office suite is installed.", ""},
         "a.doc",
         "Cannot open \"a.doc\": no office suite is installed.",
         false},
        {"empty first page",
         {{0, 10}, nullptr, "", ""},
         "empty.pdf",
         "Cannot open \"empty.pdf\": its first page is empty.",
         false},
        // Drawn at six times its natural size, so the refusal names 240000 pixels a side.
        {"too large for a picture",
         {{40000, 40000}, nullptr, "", ""},
         "huge.pdf",
         "The picture is 240000 × 240000 pixels, 172.8 GB at 24 bits; one picture may take at most 2.1 GB.",
         false},
        {"fails to draw",
         {{10, 10}, nullptr, "", "Cannot draw \"b.pdf\" at 60 x 60 pixels: broken."},
         "b.pdf",
         "Cannot draw \"b.pdf\" at 60 x 60 pixels: broken.",
         true},
    };
    // Sets the limit the oversize case is measured against. It is put back to 0 after the loop so
    // that it does not carry over to other tests.
    SetPictureMemoryLimit(uint64_t(2) << 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TScriptedDocumentRenderer renderer;
        // An empty script has height 0 and is never registered, so "unscripted.xyz" reaches the
        // renderer unknown. "Empty first page" has width 0 but height 10, so it is registered.
        if (c.script.naturalSize.height > 0) renderer.scripts[c.name] = c.script;
        TRecordingWindow window;
        window.picture = Picture(5, 4);
        TDIB* previous = window.picture.get();
        try {
            RenderDocumentFile(window, c.name, renderer);
            // Reached only if RenderDocumentFile returned without throwing.
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
        // Each way out ends with the progress at 0, and that reset is the last call the window
        // sees.
        EXPECT_EQ(window.progress, 0);
        EXPECT_EQ(window.log.back(), "progress 0");
        EXPECT_EQ(renderer.openDocuments, 0);
        // Only a drawing failure comes after the picture was replaced: 10x10 x 6 gives the 60x60
        // picture named in the message. Every earlier failure leaves the old 5x4 picture in place.
        EXPECT_EQ(window.picture.get() != previous, c.pictureReplaced);
        if (!c.pictureReplaced) {
            EXPECT_EQ(window.picture->Width(), 5);
        }
        // Nothing past the error: no size reset, no split mode.
        EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "split as is"), 0);
    }
    SetPictureMemoryLimit(0);
}

// The window starts with no picture at all in this test.
TEST(RenderDocument, PictureBroughtInWhileMessagesRunIsLeftAlone) {
    TScriptedDocumentRenderer renderer;
    renderer.scripts["a.docx"] = {{8, 6}, DarkTopLeftQuarter, "", ""};
    TRecordingWindow window;
    int pumps = 0;
    TDIB* other = nullptr;
    // Another handler brings in a picture of its own while the document renders.
    window.onMessages = [&] {
        // Pump 1 comes after stage 1, before the rendered picture arrives. Pump 2 comes after it
        // has arrived, so a replacement here stands in for the rendered one. Rendering then stops
        // without drawing, without setting a width and without choosing a split mode, and it
        // throws nothing.
        if (++pumps != 2) return;
        window.picture = Picture(4, 2);
        other = window.picture.get();
    };
    RenderDocumentFile(window, "a.docx", renderer);
    EXPECT_EQ(window.picture.get(), other);
    EXPECT_EQ(window.picture->Width(), 4);
    EXPECT_TRUE(renderer.drawnSizes.empty());
    EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "split as is"), 0);
    EXPECT_EQ(window.newWidth, 0);
    EXPECT_EQ(window.progress, 0);
    EXPECT_EQ(renderer.openDocuments, 0);
}

// Without a window: the 20x30 PDF comes back at 120x180 and 24 bits, the GIF at 20x30, and an
// unscripted name throws EDocumentError.
TEST(LoadDocumentPicture, GivesThePictureTheWindowWouldGet) {
    TScriptedDocumentRenderer renderer;
    renderer.scripts["page.pdf"] = {{20, 30}, DarkTopLeftQuarter, "", ""};
    renderer.scripts["pic.gif"] = {{20, 30}, DarkTopLeftQuarter, "", ""};
    auto stretched = LoadDocumentPicture("page.pdf", renderer);
    auto natural = LoadDocumentPicture("pic.gif", renderer);
    EXPECT_EQ(stretched->Width(), 120);
    EXPECT_EQ(stretched->Height(), 180);
    EXPECT_EQ(stretched->BitCount(), 24);
    EXPECT_EQ(natural->Width(), 20);
    EXPECT_EQ(natural->Height(), 30);
    EXPECT_EQ(renderer.openDocuments, 0);
    EXPECT_THROW(LoadDocumentPicture("missing.doc", renderer), EDocumentError);
}

// Real files through the program's renderer.
int DarkPixels(TDIB& picture, int left, int top, int right, int bottom) {
    int dark = 0;
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* row = picture.ScanLine(y);
        for (int x = left; x < right; ++x) dark += IsDark(row + 3 * x);
    }
    return dark;
}

// Binary mode writes the text byte for byte, with no newline translation.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(RenderDocumentFiles, PdfIsSixFoldAndGifIsNatural) {
    std::string dir = test::TempDir("render-files");
    bool pillow = test::Run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0;
    bool magick = test::HaveTool("/usr/bin/convert");
    if (!pillow || !magick) GTEST_SKIP() << "Pillow (python3-pil) or ImageMagick is not installed";
    // A 200 x 100 picture with a black box at (20, 10)-(60, 40), as a PDF page at 96 dpi, and
    // a 40 x 30 GIF with a black box at (10, 5)-(20, 15).
    WriteText(dir + "/make.py",
              "from PIL import Image, ImageDraw\n"
              "im = Image.new('RGB', (200, 100), 'white')\n"
              "ImageDraw.Draw(im).rectangle([20, 10, 59, 39], fill='black')\n"
              "im.save('" +
                  dir + "/box.pdf', resolution=96.0)\n");
    // Pillow's rectangle includes both corners, so [20, 10, 59, 39] is a 40 x 30 box. Six-fold, it
    // becomes (120, 60)-(360, 240) on a 1200x600 picture.
    ASSERT_EQ(test::Run("/usr/bin/python3 " + dir + "/make.py"), 0);
    ASSERT_EQ(
        test::Run("/usr/bin/convert -size 40x30 xc:white -fill black -draw 'rectangle 10,5 19,14' " + dir + "/box.gif"),
        0);
    struct Case {
        const char* name;
        int width, height;
        int boxLeft, boxTop, boxRight, boxBottom;
    };
    for (Case c : {Case{"box.pdf", 1200, 600, 120, 60, 360, 240}, Case{"box.gif", 40, 30, 10, 5, 20, 15}}) {
        SCOPED_TRACE(c.name);
        platform::TQtDocumentRenderer renderer;
        TRecordingWindow window;
        RenderDocumentFile(window, dir + "/" + c.name, renderer);
        ASSERT_TRUE(window.picture);
        EXPECT_EQ(window.picture->Width(), c.width);
        EXPECT_EQ(window.picture->Height(), c.height);
        EXPECT_EQ(window.newWidth, c.width);
        int box = (c.boxRight - c.boxLeft) * (c.boxBottom - c.boxTop);
        // Shrinks the box inward to skip edge pixels that are only partly dark. The PDF gets
        // 1200/100 + 1 = 13 pixels and the GIF gets 1, and everything inside must be dark.
        int slack = c.width / 100 + 1;
        EXPECT_EQ(
            DarkPixels(*window.picture, c.boxLeft + slack, c.boxTop + slack, c.boxRight - slack, c.boxBottom - slack),
            (c.boxRight - c.boxLeft - 2 * slack) * (c.boxBottom - c.boxTop - 2 * slack));
        // The whole picture's dark pixels must lie within 10 % of the box area: 240 x 180 = 43200
        // ± 4320 for the PDF, and 100 ± 10 for the GIF.
        EXPECT_NEAR(DarkPixels(*window.picture, 0, 0, c.width, c.height), box, box / 10);
    }
}

TEST(RenderDocumentFiles, MissingOfficeSuiteIsNamedAndThePictureStays) {
    // The file is 8 + 504 = 512 bytes.
    std::string file = test::TempDir("no-office") + "/letter.doc";
    // The compound-file signature that old Word files start with, then filler: enough for the
    // content check, so the missing office suite is what stops it.
    WriteText(file, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
    platform::TQtDocumentRendererOptions options;
    // A path that does not exist, so that finding the office program fails whatever is installed
    // on the machine.
    options.officeProgram = "/nonexistent/soffice";
    platform::TQtDocumentRenderer renderer(options);
    TRecordingWindow window;
    window.picture = Picture(3, 3);
    TDIB* previous = window.picture.get();
    try {
        RenderDocumentFile(window, file, renderer);
        ADD_FAILURE() << "rendered";
    } catch (const EDocumentError& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot open \"letter.doc\": no office suite is installed to draw it "
                     "(LibreOffice was not found).");
    }
    // The failure leaves the window's original 3x3 picture as it was and resets the progress to 0.
    EXPECT_EQ(window.picture.get(), previous);
    EXPECT_EQ(window.progress, 0);
}

// One Word 97 file made by LibreOffice from a text file: six times its first page.
TEST(RenderDocumentFiles, WordFileIsSixTimesItsFirstPage) {
    platform::TQtDocumentRenderer renderer;
    // An empty path means no office program was found, and the test is skipped.
    std::string office = renderer.FindOfficeProgram();
    if (office.empty()) GTEST_SKIP() << "LibreOffice is not installed";
    std::string dir = test::TempDir("word-six-fold");
    WriteText(dir + "/letter.txt", "HHHHHHHHHHHH MMMMMMMMMMMM\n");
    // A separate profile under the temporary directory runs the headless conversion. Its exit code
    // is not checked; the test checks that the .doc exists instead.
    test::Run(office + " -env:UserInstallation=file://" + dir +
              "/profile --headless --norestore --convert-to doc "
              "--outdir " +
              dir + " " + dir + "/letter.txt >/dev/null 2>&1");
    ASSERT_TRUE(fs::exists(dir + "/letter.doc")) << "LibreOffice did not make the fixture";

    TRecordingWindow window;
    RenderDocumentFile(window, dir + "/letter.doc", renderer);
    ASSERT_TRUE(window.picture);
    int width = window.picture->Width(), height = window.picture->Height();
    // A4 or US letter at 96 dots per inch, six times.
    EXPECT_TRUE((width == 6 * 794 && height == 6 * 1123) || (width == 6 * 816 && height == 6 * 1056))
        << width << " x " << height;
    // The single text line lies in the top left: more than 1000 dark pixels in the left half of
    // the top fifth.
    EXPECT_GT(DarkPixels(*window.picture, 0, 0, width / 2, height / 5), 1000);
    // A 600-row band starting at mid height must be blank, since the text is a single line.
    EXPECT_EQ(DarkPixels(*window.picture, 0, height / 2, width, height / 2 + 600), 0);
    EXPECT_EQ(window.progress, 0);
}

}  // namespace
}  // namespace tilvorn
