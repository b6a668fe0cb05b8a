// tilvorn-cli poster against files that would hurt: an output named like the picture (under
// any name that leads to it), a header asking for a giant picture (a dry run reads no more
// than the size), a picture cut short (it says so).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/CliRun.h"
#include "support/TestSupport.h"

using namespace tilvorn;
using namespace tilvorn::test;

namespace {

namespace fs = std::filesystem;

std::string Hostile(const std::string& name) { return DataPath("formats/hostile/" + name); }

size_t FilesIn(const std::string& dir) {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) n += entry.is_regular_file() || entry.is_symlink();
    return n;
}

TEST(NeverOverThePicture, AnOutputThatIsThePictureIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* Picture;  // the picture's name in the folder
        const char* Options;  // {dir} is the folder
        const char* Output;  // the output that is the picture
    } cases[] = {
        {"a.jpg", "--pdf {dir}/a.jpg", "a.jpg"},
        {"a.jpg", "--pdf {dir}/./a.jpg --out {dir}/wall", "./a.jpg"},
        {"a.jpg", "--pdf {dir}/soft.pdf", "soft.pdf"},  // a symbolic link to the picture
        {"a.jpg", "--pdf {dir}/hard.pdf", "hard.pdf"},  // a hard link to it
        {"wall(2;1).JPG", "--out {dir}/wall", "wall(2;1).JPG"},  // one sheet's name is the picture's
        {"wall(map).JPG", "--out {dir}/wall --labels --pages 1", "wall(map).JPG"},
    };
    const std::vector<unsigned char> original = ReadFileBytes(DataPath("app/rgb.jpg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Options);
        const std::string dir = TempDir(std::string("over-picture-") + std::to_string(&c - cases));
        const std::string picture = dir + "/" + c.Picture;
        fs::copy_file(DataPath("app/rgb.jpg"), picture);
        fs::create_symlink(picture, dir + "/soft.pdf");
        fs::create_hard_link(picture, dir + "/hard.pdf");
        std::string options = c.Options;
        for (size_t at; (at = options.find("{dir}")) != std::string::npos;) options.replace(at, 5, dir);
        const cli::Result r = cli::Run("poster '" + picture + "' --width 600 " + options, "over-picture-run");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Cannot create file \"" + dir + "/" + c.Output + "\". It is the picture \"" + picture +
                             "\" the poster is made from; writing it would destroy the picture."),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(ReadFileBytes(picture), original) << "the picture is untouched";
        EXPECT_EQ(FilesIn(dir), 3u) << "nothing was written beside it";
    }
}

TEST(DryRun, ReadsOnlyThePicturesSize) {
    const std::string dir = TempDir("dry-run-size");
    // Headers of pictures too large to decode (or that their files cannot hold): the layout
    // comes from the size alone, while reading the pixels is refused.
    for (const char* name : {"png-claims-30000x20000.png", "jpeg-multiscan-30000x20000.jpg"}) {
        SCOPED_TRACE(name);
        const std::string picture = "'" + Hostile(name) + "' --out '" + dir + "/wall' --sheet 1000x1000 --dpi 10";
        const cli::Result dry = cli::Run("poster " + picture + " --dry-run", "dry-run-run");
        EXPECT_EQ(dry.status, 0) << dry.err;
        EXPECT_NE(dry.out.find("poster_mm=30000x20000\n"), std::string::npos) << dry.out;
        const cli::Result full = cli::Run("poster " + picture + " --pages 1", "dry-run-full");
        EXPECT_EQ(full.status, 1) << full.out;
    }
    EXPECT_EQ(FilesIn(dir), 0u);
    // A picture that reads: the dry run prints the layout the full run prints.
    const std::string photo = "poster '" + DataPath("app/rgb.jpg") + "' --out '" + dir + "/wall' --width 500";
    const cli::Result dry = cli::Run(photo + " --dry-run", "dry-run-photo");
    const cli::Result full = cli::Run(photo + " --pages 1", "dry-run-photo-full");
    ASSERT_EQ(dry.status, 0) << dry.err;
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(full.out.substr(0, dry.out.size()), dry.out);
}

TEST(CutOffPicture, TheCommandLineSaysWhichRowsWereRead) {
    const std::string dir = TempDir("cut-off-jpeg");
    const cli::Result r =
        cli::Run("poster '" + Hostile("jpeg-photo-cut.jpg") + "' --out '" + dir + "/wall' --pages 1", "cut-off-run");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tilvorn-cli: Warning: The file ends early: rows 1 to "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" of 240 were read\n"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir + "/wall(1;1).JPG"));
}

}  // namespace

namespace {

TEST(DecoderNoise, StaysOffStandardErrorBesideTheRefusal) {
    const cli::Result r = cli::Run("info '" + Hostile("avif-damaged.avif") + "'", "decoder-noise");
    EXPECT_EQ(r.status, 1);
    // One line: ours, saying what is wrong with the file; the decoder's own words stay out.
    EXPECT_EQ(r.err.find("tilvorn-cli info: Cannot load image. The HEIF file's image data are damaged: "), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace

namespace {

bool HoldsPartFiles(const std::string& dir) {
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".part") return true;
    return false;
}

TEST(Leftovers, ARunRemovesWhatKilledRunsLeftOfItsSheets) {
    const std::string dir = TempDir("leftovers");
    // What a run killed outright leaves: temporary files of this release and of earlier ones.
    for (const char* name : {"wall(1;1).JPG.part", "wall(2;1).JPG.360713772.part", "wall(map).JPG.part"})
        std::ofstream(dir + "/" + name) << "half a sheet";
    std::ofstream(dir + "/notes.part") << "not ours";
    const cli::Result r = cli::Run(
        "poster '" + DataPath("app/rgb.jpg") + "' --out '" + dir + "/wall' --width 400 --pages 1", "leftovers-run");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir + "/wall(1;1).JPG"));
    EXPECT_FALSE(fs::exists(dir + "/wall(1;1).JPG.part"));
    EXPECT_FALSE(fs::exists(dir + "/wall(2;1).JPG.360713772.part"));
    EXPECT_FALSE(fs::exists(dir + "/wall(map).JPG.part"));
    EXPECT_TRUE(fs::exists(dir + "/notes.part")) << "a file of another name is left alone";
}

TEST(Leftovers, SheetsOfTheLongestLegalNamesAreWritten) {
    const std::string dir = TempDir("longest-names");
    // "(1;1).JPG" makes the sheet's name 255 bytes, the most a name may have; "… .part" would not fit.
    const std::string base = dir + "/" + std::string(255 - 9, 'w');
    const cli::Result r = cli::Run("poster '" + DataPath("app/rgb.jpg") + "' --out '" + base +
                                       "' --width 400 --pages 1 "
                                       "--pdf '" +
                                       base + ".pdf'",
                                   "longest-names-run");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(base + "(1;1).JPG"));
    EXPECT_TRUE(fs::exists(base + ".pdf"));
    EXPECT_FALSE(HoldsPartFiles(dir));
}

}  // namespace
