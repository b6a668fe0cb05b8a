// The Qt document renderer against files made by other tools: PDF files written by Pillow,
// GIF files by ImageMagick, Word and Excel files by LibreOffice from text and CSV, and
// stand-in office programs (shell scripts) for the conversion's time limit and failures.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <thread>

#include "qt/QtDocumentRenderer.h"
#include "support/TestSupport.h"

namespace tilvorn::platform {
namespace {

namespace fs = std::filesystem;
using tilvorn::test::HaveTool;
// Returns the exit status as tilvorn::test::Run reports it; callers compare it with 0.
int Shell(const std::string& command) { return tilvorn::test::Run(command); }
using tilvorn::test::TempDir;

// Fixed absolute tool paths. Tests that need them check with HaveTool and skip when they are
// missing.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kConvert = "/usr/bin/convert";

class QtApplication : public ::testing::Environment {
public:
    void SetUp() override {
        // Qt allows only one application object, so an existing one is kept.
        if (QCoreApplication::instance()) return;
        // Uses the offscreen platform unless the environment names one, so the tests run without a
        // display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // argc and argv are static because the application keeps referring to them for its whole
        // life.
        static int argc = 1;
        static char name[] = "tilvorn_qt_tests";
        static char* argv[] = {name, nullptr};
        // Never deleted; the application lives until the process ends.
        app_ = new QGuiApplication(argc, argv);
    }

private:
    QGuiApplication* app_ = nullptr;
};
// Registered during static initialisation, so gtest runs this setup before any test; gtest takes
// ownership of the environment.
const auto* const kQtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

// Pillow counts as present only if python3 exists and can import PIL; the error output is
// discarded.
bool HavePillow() { return HaveTool(kPython) && Shell(std::string(kPython) + " -c 'import PIL' 2>/dev/null") == 0; }

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Pixels are read in blue, green, red order, as the bitmap rows store them.
bool IsDark(const std::uint8_t* bgr) { return bgr[0] < 100 && bgr[1] < 100 && bgr[2] < 100; }
// Light enough to be paper: a renderer's smoothing may tint the pixels beside an edge.
bool IsWhite(const std::uint8_t* bgr) { return bgr[0] > 200 && bgr[1] > 200 && bgr[2] > 200; }

struct Box {
    int left, top, right, bottom;  // right and bottom excluded
};

/// Every pixel clearly inside the box (scaled to the canvas) is dark, every pixel clearly
/// outside it is white; a band of `slack` pixels along its edges may be either.
void ExpectBoxDrawn(const TDocumentBitmap& bitmap, Box box, int naturalWidth, int naturalHeight, int slack) {
    // Scale from the document's natural size to the canvas. For example, 200 x 100 drawn at 1200 x
    // 600 gives 6 each way, so box (20,10,60,40) becomes (120,60,360,240).
    double sx = double(bitmap.Width()) / naturalWidth, sy = double(bitmap.Height()) / naturalHeight;
    // The casts truncate; the slack band absorbs the rounding.
    Box scaled{int(box.left * sx), int(box.top * sy), int(box.right * sx), int(box.bottom * sy)};
    int wrong = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            // Pixels within slack of an edge, on either side, are neither inside nor outside and
            // go unchecked.
            bool inside = x >= scaled.left + slack && x < scaled.right - slack && y >= scaled.top + slack &&
                y < scaled.bottom - slack;
            bool outside = x < scaled.left - slack || x >= scaled.right + slack || y < scaled.top - slack ||
                y >= scaled.bottom + slack;
            // Three bytes per pixel, no alpha.
            const std::uint8_t* p = bitmap.Row(y) + 3 * x;
            if ((inside && !IsDark(p)) || (outside && !IsWhite(p))) ++wrong;
        }
    // Reports one count with the canvas size instead of one failure per pixel.
    EXPECT_EQ(wrong, 0) << "at " << bitmap.Width() << " x " << bitmap.Height();
}

// A picture of 200 x 100 pixels with a black box, stored by Pillow as a PDF page at 96 dots
// per inch (150 x 75 points).
constexpr Box kPdfBox{20, 10, 60, 40};

/// A zip archive written by Python's zipfile holding the named entries, as office files are.
void WriteZip(const std::string& path, std::initializer_list<const char*> entries) {
    // Each entry holds a tiny placeholder; only the entry names matter to the content checks.
    std::string script = "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n";
    for (const char* entry : entries) script += std::string("    z.writestr('") + entry + "', '<x/>')\n";
    WriteText(path + ".py", script);
    // The script is written beside the archive with a .py suffix. A failed ASSERT here returns
    // only from this helper, not from the calling test.
    ASSERT_EQ(Shell(std::string(kPython) + " '" + path + ".py' '" + path + "'"), 0);
}

/// The 512-byte header of a compound file (the container of .doc and .xls): its signature, the
/// minor and major version, the byte-order mark and the sector shift, the rest zero.
void WriteCompoundHeader(const std::string& path) {
    std::string header(512, '\0');
    const char start[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    header.replace(0, 8, start, 8);
    header[24] = 0x3E, header[26] = 3, header[28] = char(0xFE), header[29] = char(0xFF), header[30] = 9;
    std::ofstream(path, std::ios::binary) << header;
}

// Draws the rectangle 20..59 by 10..39 inclusive, which is kPdfBox with excluded right and bottom,
// on white, and saves it at 96 dpi.
std::string MakePillowPdf(const std::string& dir, int width = 200, int height = 100) {
    std::string path = dir + "/box.pdf";
    std::string script =
        "from PIL import Image, ImageDraw\n"
        "im = Image.new('RGB', (" +
        std::to_string(width) + ", " + std::to_string(height) +
        "), 'white')\n"
        "ImageDraw.Draw(im).rectangle([20, 10, 59, 39], fill='black')\n"
        "im.save('" +
        path + "', resolution=96.0)\n";
    WriteText(dir + "/make.py", script);
    // EXPECT, because a helper returning a value cannot use ASSERT; on failure the caller goes on
    // with a missing file.
    EXPECT_EQ(Shell(std::string(kPython) + " " + dir + "/make.py"), 0);
    return path;
}

TEST(QtDocumentRenderer, PdfPageIsMeasuredAt96DotsPerInchAndDrawnAtAnySize) {
    if (!HavePillow()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
    std::string pdf = MakePillowPdf(TempDir("pdf-sizes"));
    TQtDocumentRenderer renderer;
    auto document = renderer.Open(pdf);
    // The 150 x 75 point page comes back at the renderer's 96 dpi as the original 200 x 100
    // pixels.
    ASSERT_EQ(document->NaturalSize(), (TDocumentSize{200, 100}));

    struct Case {
        int width, height, slack;
    };
    // Natural size, six-fold, an unequal stretch and a single pixel. The slack grows with the
    // scale to allow for edge smoothing.
    for (Case c : {Case{200, 100, 1}, Case{1200, 600, 6}, Case{300, 50, 2}, Case{1, 1, 1}}) {
        TDocumentBitmap bitmap(c.width, c.height);
        document->Draw(bitmap);
        // The 1 x 1 canvas must be drawn without error, but no box survives at that size, so its
        // pixels go unchecked.
        if (c.width > 1) ExpectBoxDrawn(bitmap, kPdfBox, 200, 100, c.slack);
    }
}

TEST(QtDocumentRenderer, GifByImageMagickKeepsItsPixels) {
    if (!HaveTool(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
    std::string dir = TempDir("gif");
    std::string gif = dir + "/box.gif";
    // ImageMagick's rectangle 10,5 to 19,14 is inclusive, matching Box {10,5,20,15} with excluded
    // right and bottom.
    ASSERT_EQ(Shell(std::string(kConvert) + " -size 40x30 xc:white -fill black -draw 'rectangle 10,5 19,14' " + gif),
              0);

    TQtDocumentRenderer renderer;
    auto document = renderer.Open(gif);
    ASSERT_EQ(document->NaturalSize(), (TDocumentSize{40, 30}));
    TDocumentBitmap natural(40, 30);
    document->Draw(natural);
    // At natural size the pixels must be exact, with no slack.
    ExpectBoxDrawn(natural, {10, 5, 20, 15}, 40, 30, 0);
    TDocumentBitmap stretched(80, 90);
    document->Draw(stretched);
    // Stretched 2 x 3 (80/40 and 90/30); a slack of 2 covers the scaled edges.
    ExpectBoxDrawn(stretched, {10, 5, 20, 15}, 40, 30, 2);
}

TEST(QtDocumentRenderer, SvgIsDrawnStraightAtTheWantedSize) {
    std::string svg = TempDir("svg") + "/box.svg";
    WriteText(svg,
              "<svg xmlns='http://www.w3.org/2000/svg' width='50' height='40'>"
              "<rect width='50' height='40' fill='white'/><rect x='10' y='10' width='20' height='10' fill='black'/>"
              "</svg>");
    TQtDocumentRenderer renderer;
    std::unique_ptr<TDocument> document;
    // A renderer that refuses SVG skips this test rather than failing it.
    try {
        document = renderer.Open(svg);
    } catch (const EDocumentError& e) {
        GTEST_SKIP() << e.what();
    }
    ASSERT_EQ(document->NaturalSize(), (TDocumentSize{50, 40}));
    TDocumentBitmap large(500, 400);
    document->Draw(large);
    ExpectBoxDrawn(large, {10, 10, 30, 20}, 50, 40, 1);
}

TEST(QtDocumentRenderer, FilesNothingCanDrawSayWhatIsMissingOrWrong) {
    std::string dir = TempDir("errors");
    struct Case {
        const char* name;
        const char* content;  // nullptr: the file is not made
        const char* officeProgram;
        const char* expected;
    };
    WriteZip(dir + "/letter.docx", {"[Content_Types].xml", "word/document.xml"});
    // The upper-case extension shows office files are recognised regardless of case.
    WriteCompoundHeader(dir + "/sheet.XLS");
    const Case cases[] = {
        {"absent.pdf", nullptr, "", "Cannot open \"absent.pdf\": the file does not exist or cannot be read."},
        {"letter.docx", nullptr, "/nonexistent/soffice",
         "Cannot open \"letter.docx\": no office suite is installed to draw it (LibreOffice was not found)."},
        {"sheet.XLS", nullptr, "no-such-office-program",
         "Cannot open \"sheet.XLS\": no office suite is installed to draw it (LibreOffice was not found)."},
        {"broken.pdf", "%PDF-1.4\nthis is no PDF body\n", "",
         "Cannot open \"broken.pdf\": the PDF file is damaged or is not a PDF file."},
        // Each says what is wrong with the file itself.
        {"noise.xyz", "\x01\x02\x03 plain noise", "",
         "Cannot open \"noise.xyz\": the file is not a picture or document of any kind this program reads, or it is "
         "damaged."},
        {"empty.gif", "", "", "Cannot open \"empty.gif\": the file is empty."},
        {"empty.pdf", "", "", "Cannot open \"empty.pdf\": the file is empty."},
        {"notes.pdf", "hello, this is text\n", "",
         "Cannot open \"notes.pdf\": the file is named as a PDF document but is none (it does not begin with "
         "%PDF-); it may be damaged."},
        {"notes.xyz", "hello, this is text\nin two lines, gr\xc3\xbc\xc3\x9f\n", "",
         "Cannot open \"notes.xyz\": the file holds plain text, not a picture or document."},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/" + c.name;
        if (c.content) WriteText(path, c.content);
        // A fresh renderer for each case with that case's office program, so the missing-program
        // message appears only for the office files.
        TQtDocumentRendererOptions options;
        options.officeProgram = c.officeProgram;
        TQtDocumentRenderer renderer(options);
        try {
            renderer.Open(path);
            ADD_FAILURE() << c.name << " opened";
        } catch (const EDocumentError& e) {
            EXPECT_EQ(std::string(e.what()), c.expected);
        }
    }
}

TEST(QtDocumentRenderer, OfficeExtensionsAreRecognisedInAnyCase) {
    struct Case {
        const char* name;
        bool office;
    };
    // Only the final extension counts: a bare "doc" and "a.doc.bak" are not office files.
    for (Case c : {Case{"a.doc", true}, Case{"a.DOCX", true}, Case{"b.Xls", true}, Case{"c.xlsx", true},
                   Case{"d.odt", true}, Case{"e.rtf", true}, Case{"f.ods", true}, Case{"g.pdf", false},
                   Case{"h.gif", false}, Case{"doc", false}, Case{"i.doc.bak", false}})
        EXPECT_EQ(TQtDocumentRenderer::IsOfficeExtension(c.name), c.office) << c.name;
}

// A stand-in for LibreOffice: a shell script that writes its arguments to a file and then
// does what `behaviour` says.
std::string MakeFakeOffice(const std::string& dir, const std::string& behaviour) {
    std::string path = dir + "/fake-soffice";
    // Arguments go one per line into dir/arguments, which is how the tests see whether and how the
    // program ran.
    WriteText(path,
              "#!/bin/sh\n"
              "printf '%s\\n' \"$@\" > " +
                  dir + "/arguments\n" + behaviour);
    // owner_all replaces the permissions and makes the script executable for its owner.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

bool FolderIsEmpty(const std::string& dir) { return fs::is_empty(dir); }

TEST(QtDocumentRenderer, ConvertedCopyLivesInATemporaryFolderUntilTheDocumentCloses) {
    if (!HavePillow()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
    std::string dir = TempDir("fake-office");
    std::string pdf = MakePillowPdf(dir);
    std::string temporaryRoot = dir + "/temporary";
    fs::create_directories(temporaryRoot);
    // The stand-in "converts" by copying the PDF into the folder after --outdir.
    std::string office = MakeFakeOffice(dir,
                                        "while [ \"$1\" != --outdir ]; do shift; done\n"
                                        "cp " +
                                            pdf + " \"$2\"/letter.pdf\n");
    std::string letter = dir + "/letter.docx";
    WriteZip(letter, {"[Content_Types].xml", "word/document.xml"});

    // Options in order: office program, time limit and temporary root.
    TQtDocumentRenderer renderer({office, 20000, temporaryRoot});
    {
        // While the document is open, the converted PDF lives under the temporary root.
        auto document = renderer.Open(letter);
        EXPECT_EQ(document->NaturalSize(), (TDocumentSize{200, 100}));
        EXPECT_FALSE(FolderIsEmpty(temporaryRoot));
        TDocumentBitmap bitmap(400, 200);
        document->Draw(bitmap);
        ExpectBoxDrawn(bitmap, kPdfBox, 200, 100, 2);
    }
    // Destroying the document at the end of the block must remove everything it put under the
    // temporary root.
    EXPECT_TRUE(FolderIsEmpty(temporaryRoot));

    std::ifstream in(dir + "/arguments");
    std::vector<std::string> arguments;
    for (std::string line; std::getline(in, line);) arguments.push_back(line);
    // At least the four options checked below must be present.
    ASSERT_GE(arguments.size(), 4u);
    // The source file is the last argument.
    EXPECT_EQ(arguments.back(), letter);
    for (const char* wanted : {"--headless", "--convert-to", "pdf", "--outdir"})
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), wanted), arguments.end()) << wanted;
    // The first argument must point the office suite at a profile folder under the temporary root.
    EXPECT_EQ(arguments.front().rfind("-env:UserInstallation=file://" + temporaryRoot + "/", 0), 0u)
        << arguments.front();
}

TEST(QtDocumentRenderer, OfficeFilesAreCheckedByContentBeforeTheOfficeSuiteStarts) {
    std::string dir = TempDir("office-content");
    // The office program would record that it ran; only files of the right content reach it.
    std::string office = MakeFakeOffice(dir, "exit 0\n");
    WriteZip(dir + "/real.docx", {"[Content_Types].xml", "word/document.xml"});
    WriteZip(dir + "/real.odt", {"mimetype", "content.xml"});
    // Archives with the wrong kind of entries for their extension: an ODF-style archive named
    // .docx and an OOXML-style archive named .ods.
    WriteZip(dir + "/odf.docx", {"mimetype", "content.xml"});
    WriteZip(dir + "/ooxml.ods", {"[Content_Types].xml", "xl/workbook.xml"});
    WriteCompoundHeader(dir + "/real.doc");
    WriteText(dir + "/real.rtf", "{\\rtf1\\ansi Hello}");
    // The explicit length of 20 keeps the embedded zero byte and what follows it.
    WriteText(dir + "/noise.docx", std::string("\x8F\x11\x00\xFE random bytes \x01\x02", 20));
    // Only the first two bytes of a zip signature, too short to count as an archive.
    WriteText(dir + "/pk.xlsx", "PK");
    WriteText(dir + "/zip.doc", "PK\x03\x04 not a compound file");
    WriteText(dir + "/text.rtf", "plain text, no rtf");
    // CSV has no signature to check and is handed straight to the office suite.
    WriteText(dir + "/table.csv", "a;b\n1;2\n");
    struct Case {
        const char* name;
        const char* refusal;  // nullptr: handed to the office suite
    };
    const Case cases[] = {
        {"real.docx", nullptr},
        {"real.odt", nullptr},
        {"real.doc", nullptr},
        {"real.rtf", nullptr},
        {"table.csv", nullptr},
        {"noise.docx",
         "Cannot open \"noise.docx\": its content does not match its .docx name (no zip archive with "
         "[Content_Types].xml)."},
        {"pk.xlsx",
         "Cannot open \"pk.xlsx\": its content does not match its .xlsx name (no zip archive with "
         "[Content_Types].xml)."},
        {"odf.docx",
         "Cannot open \"odf.docx\": its content does not match its .docx name (no zip archive with "
         "[Content_Types].xml)."},
        {"ooxml.ods",
         "Cannot open \"ooxml.ods\": its content does not match its .ods name (no zip archive with a mimetype entry)."},
        {"zip.doc", "Cannot open \"zip.doc\": its content does not match its .doc name (no compound-file signature)."},
        {"text.rtf", "Cannot open \"text.rtf\": its content does not match its .rtf name (no {\\rtf at its start)."},
    };
    for (const Case& c : cases) {
        // Removing the record first lets the last check tell whether this case reached the office
        // program.
        fs::remove(dir + "/arguments");
        TQtDocumentRenderer renderer({office, 20000, dir});
        try {
            renderer.Open(dir + "/" + c.name);
            ADD_FAILURE() << c.name << " opened";
        } catch (const EDocumentError& e) {
            if (c.refusal)
                EXPECT_STREQ(e.what(), c.refusal);
            else
                EXPECT_EQ(std::string(e.what()),
                          "Cannot open \"" + std::string(c.name) + "\": LibreOffice could not convert it to PDF.");
        }
        // The program must have run exactly for the files that passed the content check.
        EXPECT_EQ(fs::exists(dir + "/arguments"), c.refusal == nullptr) << c.name;
    }
}

TEST(QtDocumentRenderer, FailedConversionRemovesItsTemporaryFolder) {
    std::string dir = TempDir("failing-office");
    std::string temporaryRoot = dir + "/temporary";
    fs::create_directories(temporaryRoot);
    // A zero exit status with an error on stderr and no PDF written must still count as a failed
    // conversion.
    std::string office = MakeFakeOffice(dir, "echo 'Error: source file could not be loaded' >&2\nexit 0\n");
    std::string sheet = dir + "/sheet.xlsx";
    WriteZip(sheet, {"[Content_Types].xml", "xl/workbook.xml"});
    TQtDocumentRenderer renderer({office, 20000, temporaryRoot});
    try {
        renderer.Open(sheet);
        ADD_FAILURE() << "opened";
    } catch (const EDocumentError& e) {
        EXPECT_STREQ(e.what(), "Cannot open \"sheet.xlsx\": LibreOffice could not convert it to PDF.");
    }
    // The temporary folder is emptied on failure as well as on success.
    EXPECT_TRUE(FolderIsEmpty(temporaryRoot));
}

/// Running, as opposed to gone or a zombie waiting to be reaped.
bool ProcessIsAlive(int pid) {
    // The stat line begins with the pid, the command and a one-letter state. A zombie, state Z,
    // has exited but not been reaped, so it counts as gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, command, state;
    // When /proc cannot be read, kill with signal 0 only tests whether the pid exists.
    if (!(stat >> pidText >> command >> state)) return ::kill(pid, 0) == 0;
    return state != "Z";
}

TEST(QtDocumentRenderer, HangingOfficeIsEndedAtTheTimeLimitWhileTheEventLoopRuns) {
    std::string dir = TempDir("hanging-office");
    std::string temporaryRoot = dir + "/temporary";
    fs::create_directories(temporaryRoot);
    // Like LibreOffice's launcher, the stand-in waits for a child of its own.
    std::string office = MakeFakeOffice(dir, "sleep 60 &\necho $! > " + dir + "/child\nwait\n");
    std::string letter = dir + "/letter.doc";
    WriteCompoundHeader(letter);

    // A 50 ms timer counts events. If Open blocked the event loop while waiting, no tick would
    // arrive.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    // A limit of 1500 appears in the message as 2 seconds.
    TQtDocumentRenderer renderer({office, 1500, temporaryRoot});
    try {
        renderer.Open(letter);
        ADD_FAILURE() << "opened";
    } catch (const EDocumentError& e) {
        EXPECT_STREQ(
            e.what(),
            "Cannot open \"letter.doc\": LibreOffice did not finish converting it within 2 seconds and was ended.");
    }
    EXPECT_GT(ticks, 0) << "no events were processed while waiting";
    EXPECT_TRUE(FolderIsEmpty(temporaryRoot));

    std::ifstream childFile(dir + "/child");
    int child = 0;
    childFile >> child;
    // The script wrote its child's pid; zero means nothing was read.
    ASSERT_GT(child, 0);
    // The child may take a moment to be reaped by init after the kill.
    for (int i = 0; i < 50 && ProcessIsAlive(child); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ProcessIsAlive(child)) << "the office program's child still runs";
}

// Real LibreOffice: a Word file from a text file and an Excel file from a CSV file, both made
// here, then drawn. Slow (a few seconds per conversion), so few.
class LibreOfficeDocuments : public ::testing::Test {
protected:
    // Runs once for the suite: finds the office program and converts a text file and a CSV file
    // into the docx and xlsx fixtures. With no office program, every test skips in SetUp.
    static void SetUpTestSuite() {
        office_ = TQtDocumentRenderer().FindOfficeProgram();
        if (office_.empty()) return;
        dir_ = TempDir("libreoffice");
        WriteText(dir_ + "/letter.txt", "HHHHHHHHHHHH MMMMMMMMMMMM\nSecond line of the letter\n");
        WriteText(dir_ + "/sheet.csv", "WWWWWWWW,MMMMMMMM\n1,2\n");
        // A separate profile folder under the fixture folder for these conversions.
        std::string profile = " -env:UserInstallation=file://" + dir_ + "/profile --headless --norestore";
        // The exit status is ignored; the test asserts that the converted file exists.
        Shell(office_ + profile + " --convert-to docx --outdir " + dir_ + " " + dir_ + "/letter.txt >/dev/null 2>&1");
        Shell(office_ + profile + " --convert-to xlsx --outdir " + dir_ + " " + dir_ + "/sheet.csv >/dev/null 2>&1");
    }
    void SetUp() override {
        if (office_.empty()) GTEST_SKIP() << "LibreOffice is not installed";
    }
    // Static inline members shared by the suite setup and every test.
    static inline std::string office_, dir_;
};

bool IsPaperAt96Dpi(TDocumentSize size) {
    // At 96 dpi, A4 (210 x 297 mm) is 794 x 1123 and US letter (8.5 x 11 in) is 816 x 1056.
    return size == TDocumentSize{794, 1123} || size == TDocumentSize{816, 1056};  // A4, US letter
}

int DarkPixels(const TDocumentBitmap& bitmap, Box box) {
    int dark = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) dark += IsDark(bitmap.Row(y) + 3 * x);
    return dark;
}

TEST_F(LibreOfficeDocuments, WordAndExcelFilesShowTheirTextOnTheFirstPage) {
    for (const char* name : {"letter.docx", "sheet.xlsx"}) {
        SCOPED_TRACE(name);
        std::string file = dir_ + "/" + name;
        ASSERT_TRUE(fs::exists(file)) << "LibreOffice did not make the fixture";
        TQtDocumentRendererOptions options;
        options.temporaryRoot = TempDir(std::string("lo-temporary-") + name);
        TQtDocumentRenderer renderer(options);
        auto document = renderer.Open(file);
        TDocumentSize size = document->NaturalSize();
        EXPECT_TRUE(IsPaperAt96Dpi(size)) << size.width << " x " << size.height;

        TDocumentBitmap page(size.width, size.height);
        document->Draw(page);
        // The text sits in the top left corner inside the margins; the middle of the page is
        // blank paper.
        EXPECT_GT(DarkPixels(page, {0, 0, size.width / 2, size.height / 5}), 100);
        // The band from two fifths to four fifths of the height must have no dark pixel at all.
        EXPECT_EQ(DarkPixels(page, {0, size.height * 2 / 5, size.width, size.height * 4 / 5}), 0);
        // Closing the document must empty its temporary root before the next file.
        document.reset();
        EXPECT_TRUE(FolderIsEmpty(options.temporaryRoot));
    }
}

struct Ppm {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

Ppm ReadPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Ppm ppm;
    in >> magic >> ppm.width >> ppm.height >> maxValue;
    // Skips the single whitespace byte between the header and the binary pixel data.
    in.get();
    // Only 8-bit binary PPM is accepted. Anything else gives an empty image, which the caller
    // rejects by its zero width.
    if (magic != "P6" || maxValue != 255) return {};
    ppm.rgb.resize(std::size_t(ppm.width) * ppm.height * 3);
    in.read(reinterpret_cast<char*>(ppm.rgb.data()), std::streamsize(ppm.rgb.size()));
    return ppm;
}

/// Share of the pixels of the common area that differ from Poppler's own tool by more than 64
/// in some channel.
double ShareDifferingFrom(const TDocumentBitmap& bitmap, const Ppm& reference) {
    // Only the area both images cover is compared.
    int width = std::min(bitmap.Width(), reference.width), height = std::min(bitmap.Height(), reference.height);
    long long differing = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* ours = bitmap.Row(y);
        const std::uint8_t* theirs = reference.rgb.data() + std::size_t(y) * reference.width * 3;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(ours[3 * x + 2 - c]) - int(theirs[3 * x + c])) > 64) {
                    ++differing;
                    // One differing channel is enough, and the pixel is counted once.
                    break;
                }
    }
    return double(differing) / (double(width) * height);
}

// An A4 page of text made by LibreOffice (tests/data/documents) against pdftoppm at the same
// resolutions: at 96 dots per inch, and six-fold at 576, which only a drawing made straight
// at that size matches (an enlarged small drawing blurs every glyph edge).
TEST(QtDocumentRenderer, A4PageMatchesPdftoppmAtNaturalAndSixFoldSize) {
    if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    std::string pdf = tilvorn::test::DataPath("documents/letter.pdf");
    std::string dir = TempDir("pdftoppm");
    auto document = TQtDocumentRenderer().Open(pdf);
    ASSERT_EQ(document->NaturalSize(), (TDocumentSize{794, 1123}));

    struct Case {
        int dpi, factor;
    };
    for (Case c : {Case{96, 1}, Case{576, 6}}) {
        SCOPED_TRACE(c.dpi);
        std::string base = dir + "/r" + std::to_string(c.dpi);
        // With -singlefile, pdftoppm writes base.ppm with no page-number suffix.
        ASSERT_EQ(Shell("pdftoppm -r " + std::to_string(c.dpi) + " -singlefile " + pdf + " " + base), 0);
        Ppm reference = ReadPpm(base + ".ppm");
        ASSERT_GT(reference.width, 0);
        // Drawn directly at the target size: 4764 x 6738 for the six-fold case.
        TDocumentBitmap bitmap(794 * c.factor, 1123 * c.factor);
        document->Draw(bitmap);
        // The text is there at all: some dark pixels in the top quarter.
        EXPECT_GT(DarkPixels(bitmap, {0, 0, bitmap.Width(), bitmap.Height() / 4}), 100 * c.factor * c.factor);
        // Less than 0.1 % of the compared pixels may differ.
        EXPECT_LT(ShareDifferingFrom(bitmap, reference), 0.001);
    }
}

}  // namespace
}  // namespace tilvorn::platform
