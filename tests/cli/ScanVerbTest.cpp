// tilvorn-cli scan against SANE's test backend: the saved bitmap against scanimage's scan of
// the same settings, and the exit code of each kind of failure.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "cli/CliRun.h"
#include "image/DIB.h"
#include "sane/SaneScanner.h"
#include "sane/SaneTestSupport.h"

using namespace tilvorn;
using namespace tilvorn::test;

namespace {

namespace fixture = tilvorn::test::sane;
namespace layer = tilvorn::sane;

// Base of every scan test. SetUp skips the test when scanimage is absent, because the reference
// pictures come from it. It points SANE at its test backend and gives each test a fresh folder in
// dir.
class CliScan : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("scanimage")) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
        fixture::UseTestBackend();
        dir = TempDir("cli-scan");
    }
    // Prefixes the verb, so tests pass only its options as one string. Paths inside it therefore
    // need the single quotes the tests add.
    cli::Result Scan(const std::string& arguments) { return cli::Run("scan " + arguments, "cli-scan-run"); }
    std::string dir;
};

TEST_F(CliScan, SavesWhatScanimageScans) {
    // Each case pairs our options with the scanimage options expected to give the same picture.
    // Lineart is compared with Gray at depth 1. The test:1 case gives no mode and is compared with
    // Color at depth 8.
    struct Case {
        const char* ours;
        const char* scanimage;
        const char* device;
    } cases[] = {{"--mode color --resolution 50", "--mode Color --depth 8 --resolution 50", "test:0"},
                 {"--mode gray --resolution 75", "--mode Gray --depth 8 --resolution 75", "test:0"},
                 {"--mode lineart --resolution 60", "--mode Gray --depth 1 --resolution 60", "test:0"},
                 {"--device test:1 --resolution 40", "--mode Color --depth 8 --resolution 40", "test:1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ours);
        const std::string out = dir + "/scan.bmp";
        cli::Result r = Scan(std::string(c.ours) + " '" + out + "'");
        // ASSERT ends the test here, so the checks below never load a bitmap that was not written.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        TDIB picture;
        picture.LoadFromFile(out);
        // The saved bitmap is 24-bit even for gray and lineart scans.
        EXPECT_EQ(picture.BitCount(), 24);
        // The reference is scanned separately by scanimage from the same device with the matching
        // options.
        fixture::Pixels reference = fixture::ScanImage(c.device, c.scanimage, "cli-reference");
        // An empty result means no pixel differs between our bitmap and scanimage's picture.
        EXPECT_EQ(fixture::FirstDifference(fixture::PixelsOf(picture), reference), "");
        // The summary takes its size from the reference, e.g. "test:0: W x H pixels, saved to
        // <dir>/scan.bmp" followed by a newline.
        EXPECT_EQ(r.out,
                  std::string(c.device) + ": " + std::to_string(reference.width) + " x " +
                      std::to_string(reference.height) + " pixels, saved to " + out + "\n");
        // The peer tool reads the bitmap as the same picture.
        if (HaveTool("/usr/bin/convert")) {
            const std::string ppm = dir + "/peer.ppm";
            // ImageMagick's convert acts as an independent reader. It turns the bitmap into a PPM,
            // which must hold the same pixels.
            ASSERT_EQ(tilvorn::test::Run("/usr/bin/convert '" + out + "' " + ppm), 0);
            EXPECT_EQ(fixture::FirstDifference(fixture::ReadPnm(ppm), reference), "");
        }
    }
}

TEST_F(CliScan, ListsTheScanners) {
    // Both devices of the test backend are listed, one per line, with tab-separated fields.
    cli::Result r = Scan("--list");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "test:0\tNoname\tfrontend-tester\tvirtual device\n"
              "test:1\tNoname\tfrontend-tester\tvirtual device\n");
}

// One failure kind. It holds the backend set-up to run, the options, and the expected exit code
// and stderr message.
struct FailureCase {
    const char* name;
    std::function<void()> backend;
    std::string arguments;
    int status;
    std::string message;
};

class CliScanFailure : public CliScan, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliScanFailure, HasItsExitCodeAndMessage) {
    const FailureCase& c = GetParam();
    // Runs after CliScan::SetUp, so it can replace the default test backend with none or with a
    // failing one.
    c.backend();
    const std::string out = dir + "/failed.bmp";
    // --list takes no file; every other case gets the output path. The empty-options cases thus
    // become just the quoted file.
    cli::Result r = Scan(c.arguments == "--list" ? c.arguments : c.arguments + " '" + out + "'");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, "tilvorn-cli scan: " + c.message + "\n");
    // A failed scan must leave no file behind.
    EXPECT_FALSE(std::filesystem::exists(out)) << "nothing is saved after a failure";
}

// Shared set-up for cases that need only the plain test backend.
const auto kTestBackend = [] { fixture::UseTestBackend(); };
INSTANTIATE_TEST_SUITE_P(
    Kinds, CliScanFailure,
    ::testing::Values(
        FailureCase{"NoScanner", [] { fixture::UseNoBackend(); }, "", 3, layer::kNoScannerFound},
        FailureCase{"NoScannerToList", [] { fixture::UseNoBackend(); }, "--list", 3, layer::kNoScannerFound},
        FailureCase{"UnknownDevice", kTestBackend, "--device nosuch:0", 3, "No scanner called nosuch:0 was found."},
        FailureCase{"RefusedResolution", kTestBackend, "--resolution 4800", 4,
                    "The scanner test:0 does not scan at 4800 dpi (it offers 1-1200 dpi)."},
        FailureCase{"Busy",
                    [] {
                        // Makes the backend's reads return this status. Exit codes follow the help
                        // text: 3 no scanner, 4 busy or refused option, 5 cancelled, 6 I/O error.
                        fixture::UseTestBackend({{"read-status-code", "\"SANE_STATUS_DEVICE_BUSY\""}});
                    },
                    "", 4, "The scan on test:0 failed: Device busy."},
        FailureCase{"CancelledByTheDevice",
                    [] {
                        fixture::UseTestBackend({{"read-status-code", "\"SANE_STATUS_CANCELLED\""}});
                    },
                    "", 5, layer::kScanCancelled},
        FailureCase{"DeviceIOError",
                    [] {
                        fixture::UseTestBackend({{"read-status-code", "\"SANE_STATUS_IO_ERROR\""}});
                    },
                    "", 6, "The scan on test:0 failed: Error during device I/O."}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(CliScan, AnUnwritableFileIsAnIOError) {
    // The folder does not exist, so saving fails with code 6, and the message must name the file.
    cli::Result r = Scan("--resolution 20 '" + dir + "/no/such/folder/scan.bmp'");
    EXPECT_EQ(r.status, 6);
    EXPECT_NE(r.err.find("scan.bmp"), std::string::npos) << r.err;
}

// A backend's reading thread ends with pthread_exit, which in glibc loads the unwinder
// (libgcc_s) once per process with the dynamic loader's lock held; a cancel arriving then left
// that lock taken and the program hung in sane_exit. The unwinder must be in place before the
// backend is loaded. The loader's own trace (LD_DEBUG) shows the order.
TEST_F(CliScan, TheUnwinderIsInPlaceBeforeTheBackendIsLoaded) {
    const std::string trace = dir + "/loader";
    // With LD_DEBUG_OUTPUT, glibc writes the trace to the given path plus a ".<pid>" suffix. That
    // is why every file starting with "loader" is read below.
    const int status = tilvorn::test::Run("LD_DEBUG=files LD_DEBUG_OUTPUT='" + trace + "' " + cli::kCli +
                                          " scan --resolution 20 '" + dir + "/scan.bmp' >/dev/null 2>&1");
    ASSERT_EQ(status, 0);
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind("loader", 0) == 0) log += cli::Slurp(entry.path().string());
    // Some loaders write no trace, and then nothing can be checked.
    if (log.empty()) GTEST_SKIP() << "the dynamic loader writes no trace here";
    // The line of the unwinder's dlopen, and the first of the backend's.
    int line = 0, unwinder = -1, backend = -1;
    std::istringstream lines(log);
    for (std::string text; std::getline(lines, text); ++line) {
        // Only the first opening of the unwinder library counts. For the backend, the first line
        // naming it of any kind counts.
        if (unwinder < 0 && text.find("opening file=") != std::string::npos &&
            text.find("libgcc_s.so.1") != std::string::npos)
            unwinder = line;
        if (backend < 0 && text.find("libsane-test.so") != std::string::npos) backend = line;
    }
    ASSERT_GE(backend, 0) << log;
    ASSERT_GE(unwinder, 0) << log;
    // The unwinder must be opened on an earlier line than the backend is first mentioned.
    EXPECT_LT(unwinder, backend) << log;
}

// Whether the forked child runs tilvorn-cli (its exec done) and its scan has started, as /proc
// tells: argv[0], and a second thread, the one the test backend reads in from sane_start on.
bool CliIsScanning(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string program;
    // cmdline holds NUL-separated arguments, so reading up to '\0' yields argv[0]. Until exec, the
    // forked child still carries the test program's name.
    std::getline(std::ifstream(proc + "/cmdline"), program, '\0');
    if (program != "tilvorn-cli") return false;
    std::error_code error;
    // The entries in /proc/<pid>/task are the threads. If the process is gone, error is set and
    // the function answers false.
    const auto threads = std::distance(std::filesystem::directory_iterator(proc + "/task", error),
                                       std::filesystem::directory_iterator());
    return !error && threads >= 2;
}

TEST_F(CliScan, CtrlCCancelsTheScan) {
    // Limiting each read to 1000 bytes and delaying every read stretches the 300 dpi scan to
    // minutes. That leaves time to interrupt it.
    fixture::UseTestBackend({{"read-limit", "true"},
                             {"read-limit-size", "1000"},
                             {"read-delay", "true"},
                             {"read-delay-duration", "10000"}});
    const std::string out = dir + "/cancelled.bmp", err = dir + "/err";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        freopen(err.c_str(), "w", stderr);
        // argv[0] is set to "tilvorn-cli" because CliIsScanning looks for that name.
        execl(cli::kCli.c_str(), "tilvorn-cli", "scan", "--resolution", "300", out.c_str(), nullptr);
        // Reached only if exec fails. _exit skips the test program's exit handlers in the forked
        // copy.
        _exit(127);
    }
    // Ctrl+C once the scan of minutes is under way, however loaded the machine is.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 10 ms for up to 60 s. After the deadline the signal is sent anyway.
    while (!CliIsScanning(child) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    // A normal exit means the program handled SIGINT itself rather than being killed by it.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal instead of cancelling";
    // 5 is the exit code for a cancelled scan.
    EXPECT_EQ(WEXITSTATUS(status), 5);
    EXPECT_EQ(cli::Slurp(err), std::string("tilvorn-cli scan: ") + layer::kScanCancelled + "\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(CliScan, HelpListsTheExitCodes) {
    cli::Result r = Scan("--help");
    EXPECT_EQ(r.status, 0);
    // Each line of the help text must state one exit code with its meaning.
    for (const char* line : {"  3  no scanner was found", "  4  the scanner is busy or refuses an option",
                             "  5  the scan was cancelled", "  6  I/O error"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

TEST_F(CliScan, WrongUse) {
    for (const char* arguments :
         {"", "--mode sepia x.bmp", "--resolution many x.bmp", "a.bmp b.bmp", "--list x.bmp", "--speed 3 x.bmp"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(Scan(arguments).status, 2);
    }
}

}  // namespace
