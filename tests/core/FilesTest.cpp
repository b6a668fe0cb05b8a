// Whole files in and out: the atomic writer's temporary names, its lock, leftovers of killed
// runs, the same file under other names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/Exceptions.h"
#include "core/Files.h"
#include "support/TestSupport.h"

using namespace tilvorn;

namespace {

namespace fs = std::filesystem;

// Reads the file in binary, so every byte, NULs included, is kept.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writing goes to name plus ".part" in the same folder; the final name appears only on Commit.
// Destroying the object without Commit removes the temporary and keeps any earlier finished file.
TEST(AtomicFile, TheFinalNameAppearsOnlyWhenTheFileIsComplete) {
    const std::string dir = test::TempDir("atomic-commit"), name = dir + "/wall(1;1).JPG";
    {
        TAtomicFile file(name);
        EXPECT_EQ(file.TemporaryName(), name + ".part");
        file.Write("half", 4);
        EXPECT_FALSE(fs::exists(name));
        EXPECT_TRUE(fs::exists(name + ".part"));
        file.Write(" and the rest", 13);
        file.Commit();
    }
    EXPECT_EQ(Contents(name), "half and the rest");
    EXPECT_FALSE(fs::exists(name + ".part"));
    {
        TAtomicFile abandoned(name);
        abandoned.Write("other", 5);
    }  // never committed: the finished file stays as it was, the temporary goes
    EXPECT_EQ(Contents(name), "half and the rest");
    EXPECT_FALSE(fs::exists(name + ".part"));
}

TEST(AtomicFile, EveryLegalNameCanBeWrittenThroughAShortTemporaryName) {
    const std::string dir = test::TempDir("atomic-long");
    // A 255-character name plus ".part" would exceed the 255-byte limit on a file name.
    // PartFileName must then give a shorter name, in the same folder and the same in every run.
    for (size_t length : {240u, 250u, 251u, 255u}) {
        // Length-4 letters plus ".JPG" gives a name of exactly length characters.
        const std::string name = dir + "/" + std::string(length - 4, 'n') + ".JPG";
        const std::string temporary = PartFileName(name);
        SCOPED_TRACE(length);
        EXPECT_LE(fs::path(temporary).filename().string().size(), 255u);
        EXPECT_EQ(fs::path(temporary).parent_path(), fs::path(name).parent_path()) << "the same folder";
        EXPECT_EQ(PartFileName(name), temporary) << "the same name in every run";
        WriteFileAtomically(name, "sheet", 5);
        EXPECT_EQ(Contents(name), "sheet");
        EXPECT_FALSE(fs::exists(temporary));
    }
}

// An unlocked leftover .part is overwritten. One locked by another descriptor makes the write
// throw EFCreateError and leaves both files untouched.
TEST(AtomicFile, ALeftoverIsTakenOverAndALockedOneIsAnotherRunsFile) {
    const std::string dir = test::TempDir("atomic-lock"), name = dir + "/poster.pdf";
    std::ofstream(name + ".part") << "left by a killed run";
    WriteFileAtomically(name, "new", 3);
    EXPECT_EQ(Contents(name), "new");
    EXPECT_FALSE(fs::exists(name + ".part"));

    // Another run holds the temporary file locked while it writes: it is not touched.
    std::ofstream(name + ".part") << "being written";
    // This separate descriptor and its exclusive flock stand for another run that is writing the
    // file.
    const int other = ::open((name + ".part").c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    try {
        WriteFileAtomically(name, "mine", 4);
        ADD_FAILURE() << "written over another run's file";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + name + "\". Another run is writing it at this moment.");
    }
    // Takes a path prefix and returns how many files it removed. None are removed here, because
    // the only candidate is locked.
    EXPECT_EQ(RemoveLeftoverPartFiles(dir + "/poster"), 0) << "a locked file is no leftover";
    EXPECT_EQ(Contents(name + ".part"), "being written");
    ::close(other);
    EXPECT_EQ(Contents(name), "new");
}

// With prefix "wall(", leftovers are .part files starting with it, plus
// tilvorn-0123456789abcdef.part. Finished files, other .part names and tilvorn-notes.part stay.
TEST(AtomicFile, LeftoversOfTheBaseAreRemovedAndNothingElse) {
    const std::string dir = test::TempDir("atomic-leftovers");
    const char* leftovers[] = {"wall(1;1).JPG.part", "wall(2;1).JPG.360713772.part", "tilvorn-0123456789abcdef.part"};
    const char* kept[] = {"wall(1;1).JPG", "notes.part", "wall.txt", "tilvorn-notes.part", "other(1;1).JPG.part"};
    for (const char* name : leftovers) std::ofstream(dir + "/" + name) << "x";
    for (const char* name : kept) std::ofstream(dir + "/" + name) << "x";
    EXPECT_EQ(RemoveLeftoverPartFiles(dir + "/wall("), 3);
    for (const char* name : leftovers) EXPECT_FALSE(fs::exists(dir + "/" + name)) << name;
    for (const char* name : kept) EXPECT_TRUE(fs::exists(dir + "/" + name)) << name;
}

// The error names the final file, not the temporary, with the system's reason appended.
TEST(AtomicFile, AFolderThatCannotBeWrittenIsNamedWithTheFinalFile) {
    const std::string name = test::TempDir("atomic-missing") + "/no such folder/wall.pdf";
    try {
        WriteFileAtomically(name, "x", 1);
        ADD_FAILURE() << "written into a missing folder";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + name + "\". No such file or directory");
    }
}

// SameFile compares the files themselves, not their bytes. It sees through ".", hard links and
// symbolic links, and a missing file is never the same.
TEST(SameFile, HardAndSymbolicLinksAreTheSameFile) {
    const std::string dir = test::TempDir("same-file"), picture = dir + "/a.png";
    std::ofstream(picture) << "picture";
    fs::create_hard_link(picture, dir + "/hard.png");
    fs::create_symlink(picture, dir + "/soft.pdf");
    std::ofstream(dir + "/b.png") << "picture";
    EXPECT_TRUE(SameFile(picture, picture));
    EXPECT_TRUE(SameFile(dir + "/./a.png", picture));
    EXPECT_TRUE(SameFile(dir + "/hard.png", picture));
    EXPECT_TRUE(SameFile(dir + "/soft.pdf", picture));
    EXPECT_FALSE(SameFile(dir + "/b.png", picture)) << "the same bytes, another file";
    EXPECT_FALSE(SameFile(dir + "/missing.pdf", picture));
}

// A NUL byte and 0xff are read back as they are, and an empty file gives an empty vector. A
// missing file throws EFOpenError.
TEST(WholeFile, ReadsEveryByteAndNamesAFileItCannotOpen) {
    const std::string dir = test::TempDir("whole-file");
    std::ofstream(dir + "/bytes", std::ios::binary) << std::string("a\0b\xff", 4);
    EXPECT_EQ(ReadWholeFile(dir + "/bytes"), (std::vector<uint8_t>{'a', 0, 'b', 0xff}));
    std::ofstream(dir + "/empty");
    EXPECT_TRUE(ReadWholeFile(dir + "/empty").empty());
    EXPECT_THROW(ReadWholeFile(dir + "/missing"), EFOpenError);
}

}  // namespace
