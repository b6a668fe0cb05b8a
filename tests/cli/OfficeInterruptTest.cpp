// tilvorn-cli stopped by a signal while LibreOffice converts a document for it: LibreOffice
// ends with it (every process of its group) and its temporary folder goes too.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/CliRun.h"
#include "support/TestSupport.h"

// The test's own environment, copied below into the child's with TMPDIR replaced.
extern char** environ;

using namespace tilvorn::test;

namespace {

namespace fs = std::filesystem;

// Processes whose command line names the folder (LibreOffice's profile lies inside it); zombies
// waiting for their parent run no more and do not count.
int ProcessesNaming(const std::string& folder) {
    // The folder and "soffice" must both appear in the command line. /proc entries that are not
    // processes, or that vanish before they are read, give empty text and are passed over. The NUL
    // bytes that separate arguments in cmdline do not stop find.
    int found = 0;
    // The error code keeps directory_iterator from throwing when /proc cannot be listed.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
        if (text.find(folder) == std::string::npos || text.find("soffice") == std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The stat line is "pid (name) state ...", and the name may itself hold ')' or spaces. The
        // last ')' is therefore found first, and the state letter sits two characters after it.
        const size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') continue;
        ++found;
    }
    return found;
}

bool HoldsScratchFolders(const std::string& folder) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        if (entry.path().filename().string().rfind("tilvorn-document-", 0) == 0) return true;
    return false;
}

// The parameter is the signal sent to the program.
class OfficeInterrupted : public ::testing::TestWithParam<int> {};

TEST_P(OfficeInterrupted, EndsLibreOfficeAndRemovesItsFolder) {
    if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
    const int signalNumber = GetParam();
    const std::string dir = TempDir("office-interrupted-" + std::to_string(signalNumber));
    // Passed to the child as TMPDIR, so the run's temporary folders land in scratch.
    // ProcessesNaming then finds LibreOffice by this path.
    const std::string scratch = dir + "/tmp";
    fs::create_directories(scratch);
    // A document of 100 MB of text in a 400 KB zip: LibreOffice lays it out for minutes.
    const std::string document = dir + "/long.docx";
    // 1000 paragraphs repeated 2000 times make 2,000,000 paragraphs in document.xml.
    std::ofstream(dir + "/make.py") << R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
z.writestr('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
           'content-types"><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-'
           'officedocument.wordprocessingml.document.main+xml"/></Types>')
z.writestr('_rels/.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
           'relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
           'relationships/officeDocument" Target="word/document.xml"/></Relationships>')
p = '<w:p><w:r><w:t>All work and no play.</w:t></w:r></w:p>' * 1000
z.writestr('word/document.xml', '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
           '<w:body>' + p * 2000 + '</w:body></w:document>')
z.close()
)";
    ASSERT_EQ(tilvorn::test::Run("python3 '" + dir + "/make.py' '" + document + "'"), 0);

    std::vector<std::string> args = {cli::kCli, "poster", document, "--out", dir + "/wall", "--dry-run"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must outlive posix_spawn. data() gives a
    // non-const char* for this.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Any inherited TMPDIR is dropped so the child sees only scratch.
    std::vector<std::string> environment = {"TMPDIR=" + scratch};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("TMPDIR=", 0) != 0) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr go to /dev/null, so its output stays out of the test's.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn does no PATH search, so argv[0] must be a path. With no attributes the child
    // stays in the test's process group.
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Once LibreOffice's own program runs (the launcher has started soffice.bin).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool running = false;
    // Polls every 20 ms for up to 60 s, then waits 2 s more so LibreOffice is at work before the
    // signal.
    while (!(running = ProcessesNaming(scratch) >= 1) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Only the program gets the signal. Ending LibreOffice is left to the program.
    ASSERT_EQ(kill(pid, signalNumber), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // This is checked only after the kill and waitpid, so the child is reaped even when
    // LibreOffice never started.
    ASSERT_TRUE(running) << "LibreOffice did not start within a minute";
    // The program must die of the signal itself, not exit with a status.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    // Allows up to 500 × 10 ms = 5 s for LibreOffice's processes to go.
    for (int i = 0; i < 500 && ProcessesNaming(scratch) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ProcessesNaming(scratch), 0) << "LibreOffice outlived the program";
    EXPECT_FALSE(HoldsScratchFolders(scratch)) << "the conversion's temporary folder was left behind";
    // Beyond the run's own folder, nothing at all may remain in scratch.
    EXPECT_TRUE(fs::is_empty(scratch)) << "LibreOffice's own temporary files were left behind";
}

// Any signal other than SIGINT and SIGTERM is named "Sighup", since only these three are
// instantiated.
std::string SignalName(const ::testing::TestParamInfo<int>& info) {
    return info.param == SIGINT ? "CtrlC" : info.param == SIGTERM ? "Sigterm" : "Sighup";
}

INSTANTIATE_TEST_SUITE_P(Signals, OfficeInterrupted, ::testing::Values(SIGINT, SIGTERM, SIGHUP), SignalName);

}  // namespace
