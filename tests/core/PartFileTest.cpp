// The one file being written, removed when a run is interrupted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "core/PartFile.h"
#include "support/TestSupport.h"

using namespace tilvorn;

namespace {

namespace fs = std::filesystem;

std::string MakeFile(const std::string& name) {
    const std::string path = test::TempDir("part-file") + "/" + name;
    std::ofstream(path) << "half a sheet";
    return path;
}

TEST(PartFile, OnlyTheRegisteredFileIsRemovedAndOnlyWhileItIsRegistered) {
    const std::string written = MakeFile("sheet.jpg.123.part"), finished = MakeFile("sheet.jpg");
    {
        TPartFileScope scope(written);
        RemovePartFile();
        EXPECT_FALSE(fs::exists(written));
        EXPECT_TRUE(fs::exists(finished));
        std::ofstream(written) << "again";
        RemovePartFile();  // removed once: the registration went with it
        EXPECT_TRUE(fs::exists(written));
    }
    { TPartFileScope scope(finished); }
    RemovePartFile();  // the scope ended: nothing is registered
    EXPECT_TRUE(fs::exists(finished));
}

TEST(PartFile, APathTooLongForTheHandlersRoomIsNotRegistered) {
    const std::string kept = MakeFile("kept.part");
    RegisterPartFile(kept);
    RegisterPartFile(std::string(5000, 'x'));  // replaces the registration with none
    RemovePartFile();
    EXPECT_TRUE(fs::exists(kept));
}

// Processes of the group that still run (a zombie waiting for its parent runs no more).
int RunningInGroup(pid_t group) {
    int running = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0, processGroup = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d %d", &state, &parent, &processGroup) == 3 &&
            processGroup == group && state != 'Z' && state != 'X')
            ++running;
    }
    return running;
}

TEST(PartFile, AnInterruptEndsTheChildGroupAndRemovesItsScratchFolder) {
    const std::string folder = test::TempDir("part-scratch") + "/tilvorn-document-1";
    fs::create_directories(folder + "/profile/user/config");
    std::ofstream(folder + "/profile/user/config/registry.xcd") << "settings";
    // A child in a session of its own, as LibreOffice is started, with a grandchild.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setsid();
        ::execl("/bin/sh", "sh", "-c", "sleep 60 & sleep 60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    while (::getpgid(child) != child) ::usleep(1000);  // until it leads its own group
    {
        TChildGroupScope group(child);
        TScratchFolderScope scratch(folder);
        EndChildrenAndScratch();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    for (int i = 0; i < 2000 && RunningInGroup(child) > 0; ++i) ::usleep(1000);
    EXPECT_EQ(RunningInGroup(child), 0) << "a process of the group lives on";
    EXPECT_FALSE(fs::exists(folder));
    EndChildrenAndScratch();  // nothing registered any more: nothing happens
}

}  // namespace
