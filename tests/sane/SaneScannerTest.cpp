// The SANE scanner layer against SANE's own test backend, each scan compared pixel by pixel
// with what scanimage makes of the same device and settings.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <thread>

#include "sane/SaneScanner.h"
#include "sane/SaneTestSupport.h"

namespace tilvorn::sane {
namespace {

using test::sane::FirstDifference;
using test::sane::Pixels;
using test::sane::PixelsOf;
using test::sane::ScanImage;
using test::sane::UseNoBackend;
using test::sane::UseTestBackend;

// The first device of SANE's test backend, which lists exactly test:0 and test:1.
constexpr char kDevice[] = "test:0";

// Every test here needs scanimage, because the reference pictures come from it, so the whole
// fixture is skipped without it. UseTestBackend is called here without settings; tests that need
// other backend settings call it again before they open a session.
class SaneScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveTool("scanimage")) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
        UseTestBackend();
    }
};

// Scans through the layer; the picture, or an empty one after an error (reported as a failure).
TDIB& Scan(TDIB& picture, const TScanSettings& settings, const std::string& device = kDevice) {
    // The session and the device live only for this call, so two calls open the device afresh.
    // That is what lets ThreePassFramesMakeTheOnePassPicture change the backend settings between
    // its two scans.
    TSaneSession session;
    TSaneDevice scanner(session, device);
    scanner.Apply(settings);
    scanner.Scan(picture);
    return picture;
}

// One parameter row of SaneModeTest: mode, resolution and depth go to the layer, the scanimage
// text goes to the reference scan, and backend holds extra test-backend settings written before
// both scans. The Lineart rows give the layer depth 8 while scanimage gets --depth 1.
struct ModeCase {
    const char* name;
    TScanMode mode;
    int resolution;
    int depth;
    const char* scanimage;  // the same settings for scanimage
    // Empty for most rows; the three-pass, read-limit, test-picture and hand-scanner rows set the
    // device's behaviour here.
    std::map<std::string, std::string> backend;
};

class SaneModeTest : public SaneScannerTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SaneModeTest, ScansWhatScanimageScans) {
    const ModeCase& c = GetParam();
    // Written before either scan, so scanimage and the layer read the same device configuration.
    UseTestBackend(c.backend);
    // The resolution is appended to the row's options; Color50 gives "--mode Color --depth 8
    // --resolution 50".
    const std::string options = std::string(c.scanimage) + " --resolution " + std::to_string(c.resolution);
    Pixels reference = ScanImage(kDevice, options, "scanimage");
    // An empty reference would make the comparison meaningless, so the test stops here.
    ASSERT_GT(reference.width, 0) << "scanimage " << options;

    TDIB picture;
    Scan(picture, {"", c.mode, true, c.resolution, c.depth});
    // Every mode, gray and lineart included, comes back as a 24-bit picture.
    EXPECT_EQ(picture.BitCount(), 24);
    const Pixels ours = PixelsOf(picture);
    // FirstDifference gives an empty string when the pictures match and a description of the first
    // mismatch otherwise.
    EXPECT_EQ(FirstDifference(ours, reference), "");
    // The test picture is not one colour: a comparison of two blank pictures proves nothing.
    EXPECT_NE(std::count(ours.rgb.begin(), ours.rgb.end(), ours.rgb[0]), ptrdiff_t(ours.rgb.size()));
}

// Shared by the ThreePassRGB and ThreePass16Bit rows and by ThreePassFramesMakeTheOnePassPicture.
const std::map<std::string, std::string> kThreePass = {{"three-pass", "true"}};

// The lambda turns each row's name into the test name, so a failure reads as
// EveryMode/SaneModeTest.ScansWhatScanimageScans/Gray75 and similar.
INSTANTIATE_TEST_SUITE_P(
    EveryMode, SaneModeTest,
    ::testing::Values(
        ModeCase{"Color50", TScanMode::Color, 50, 8, "--mode Color --depth 8", {}},
        ModeCase{"Color75", TScanMode::Color, 75, 8, "--mode Color --depth 8", {}},
        ModeCase{"Gray50", TScanMode::Gray, 50, 8, "--mode Gray --depth 8", {}},
        ModeCase{"Gray75", TScanMode::Gray, 75, 8, "--mode Gray --depth 8", {}},
        ModeCase{"Lineart50", TScanMode::Lineart, 50, 8, "--mode Gray --depth 1", {}},
        ModeCase{"Lineart75", TScanMode::Lineart, 75, 8, "--mode Gray --depth 1", {}},
        ModeCase{"Color16Bit", TScanMode::Color, 50, 16, "--mode Color --depth 16", {}},
        ModeCase{"Gray16Bit", TScanMode::Gray, 50, 16, "--mode Gray --depth 16", {}},
        ModeCase{"ThreePassRGB", TScanMode::Color, 50, 8, "--mode Color --depth 8 --three-pass=yes", kThreePass},
        ModeCase{"ThreePassGBR",
                 TScanMode::Color,
                 50,
                 8,
                 "--mode Color --depth 8 --three-pass=yes --three-pass-order GBR",
                 {{"three-pass", "true"}, {"three-pass-order", "GBR"}}},
        // scanimage reads three frames at 8 bits only; the one-frame picture is the same.
        ModeCase{"ThreePass16Bit", TScanMode::Color, 50, 16, "--mode Color --depth 16 --three-pass=no", kThreePass},
        // Reads of a few bytes each, so lines arrive in pieces.
        ModeCase{"SmallReads",
                 TScanMode::Color,
                 50,
                 8,
                 "--mode Color --depth 8",
                 {{"read-limit", "true"}, {"read-limit-size", "77"}}},
        ModeCase{"Grid", TScanMode::Gray, 75, 8, "--mode Gray --depth 8", {{"test-picture", "Grid"}}},
        // A hand scanner does not say how many lines come.
        ModeCase{"HandScanner", TScanMode::Gray, 50, 8, "--mode Gray --depth 8", {{"hand-scanner", "true"}}}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// Compares the layer with itself, not with scanimage: the same settings at 60 dpi, first as one
// frame and then as three frames.
TEST_F(SaneScannerTest, ThreePassFramesMakeTheOnePassPicture) {
    TDIB onePass, threePass;
    Scan(onePass, {"", TScanMode::Color, true, 60, 8});
    // Set between the two calls, so only the second scan runs in three passes.
    UseTestBackend(kThreePass);
    Scan(threePass, {"", TScanMode::Color, true, 60, 8});
    EXPECT_EQ(FirstDifference(PixelsOf(threePass), PixelsOf(onePass)), "");
}

TEST_F(SaneScannerTest, ListsTheDevicesWithVendorAndModel) {
    TSaneSession session;
    std::vector<TSaneDeviceInfo> devices = session.Devices();
    // Asserted rather than expected, so the indexing below never runs on a shorter list.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "test:0");
    EXPECT_EQ(devices[1].name, "test:1");
    EXPECT_EQ(devices[0].vendor, "Noname");
    EXPECT_EQ(devices[0].model, "frontend-tester");
}

TEST_F(SaneScannerTest, ReadsTheOptionsFromTheDevicesDescriptors) {
    TSaneSession session;
    // An empty name opens the first device the session finds.
    TSaneDevice scanner(session, "");
    EXPECT_EQ(scanner.Name(), "test:0") << "the first device when none is named";
    TSaneOptions options = scanner.Options();
    EXPECT_EQ(options.modes, (std::vector<TScanMode>{TScanMode::Color, TScanMode::Gray, TScanMode::Lineart}));
    EXPECT_EQ(options.sources, (std::vector<std::string>{"Flatbed", "Automatic Document Feeder"}));
    // The test device gives its resolutions as a range, not a list. Describe renders that range as
    // "1-1200", the text that also appears in the refusal for 4800 dpi.
    EXPECT_TRUE(options.resolutions.list.empty());
    EXPECT_EQ(options.resolutions.min, 1);
    EXPECT_EQ(options.resolutions.max, 1200);
    EXPECT_EQ(options.resolution, 50) << "the resolution test.conf gives";
    EXPECT_EQ(options.resolutions.Describe(), "1-1200");
}

TEST_F(SaneScannerTest, ScansTheWholeAreaFromTheFeeder) {
    // scanimage is told the whole area; the layer takes it whatever smaller area test.conf sets.
    Pixels reference = ScanImage(kDevice, "--source 'Automatic Document Feeder' --mode Gray --resolution 10", "feeder");
    ASSERT_GT(reference.width, 0);
    TDIB picture;
    // The low resolution of 10 dpi keeps the whole-area scan small.
    Scan(picture, {"Automatic Document Feeder", TScanMode::Gray, true, 10, 8});
    EXPECT_EQ(FirstDifference(PixelsOf(picture), reference), "");
}

TEST_F(SaneScannerTest, ACancelledScanLeavesThePictureAndTheDeviceFree) {
    // Reads are capped at 100 bytes, so the scan needs many reads and reports progress more than
    // three times.
    UseTestBackend({{"read-limit", "true"}, {"read-limit-size", "100"}});
    TDIB picture;
    // The picture gets a size before the scan, so the checks after the block can show that the
    // cancelled scan left it as it was.
    picture.SetSize(3, 2, 24);
    int calls = 0;
    {
        TSaneSession session;
        TSaneDevice scanner(session, kDevice);
        scanner.Apply({"", TScanMode::Color, true, 50, 8});
        try {
            // The callback answers true on its first two calls and false on the third, which asks
            // the layer to stop.
            scanner.Scan(picture, [&](int) { return ++calls < 3; });
            FAIL() << "the scan was not stopped";
        } catch (const ESaneError& e) {
            EXPECT_EQ(e.Kind(), TSaneErrorKind::Cancelled);
            EXPECT_EQ(e.Message(), kScanCancelled);
        }
        // Exactly three calls means no progress was reported after the callback said stop.
        EXPECT_EQ(calls, 3) << "no progress after the stop";
        // The same device scans again in the same session.
        TDIB again;
        scanner.Scan(again);
        EXPECT_GT(again.Height(), 0);
    }
    // Checked after the block has ended, so the device and the session are already destroyed.
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Height(), 2);
}

// A backend stops its reading thread with pthread_cancel after asking for asynchronous
// cancellation; in this process the request gives deferred cancellation, so the thread cannot
// end inside malloc or the loader with their locks held. The function is looked up in the
// process's global scope, where a backend's reference binds, and called from a thread of its
// own as a backend's reader.
TEST_F(SaneScannerTest, BackendThreadsAskingForAsynchronousCancellationGetDeferred) {
    using TSetCancelType = int (*)(int, int*);
    // The function is looked up at run time through RTLD_DEFAULT, the global scope, rather than
    // called by name.
    const auto bound = reinterpret_cast<TSetCancelType>(dlsym(RTLD_DEFAULT, "pthread_setcanceltype"));
    ASSERT_NE(bound, nullptr);
    int asked = -1, typeAfter = -1;
    std::thread reader([&] {
        // A return of 0 means the request for asynchronous cancellation was accepted.
        asked = bound(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
        // Setting the type back to deferred stores the previous type in typeAfter, which reveals
        // what the asynchronous request actually produced.
        bound(PTHREAD_CANCEL_DEFERRED, &typeAfter);
    });
    // Joined before the checks, because the thread writes asked and typeAfter through references.
    reader.join();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(typeAfter, PTHREAD_CANCEL_DEFERRED);
    // Scans that fail at their first read cancel the backend's reader as it starts, the moment
    // that left it holding malloc's lock; every one of them ends.
    UseTestBackend({{"read-status-code", "\"SANE_STATUS_JAMMED\""}});
    TSaneSession session;
    TSaneDevice scanner(session, kDevice);
    // Twenty failing scans in a row; a hang in any of them keeps the test from ending.
    for (int i = 0; i < 20; ++i) {
        TDIB picture;
        EXPECT_THROW(scanner.Scan(picture), ESaneError) << "scan " << i;
    }
}

TEST_F(SaneScannerTest, ProgressRisesToOneHundred) {
    // 4096-byte reads split the gray scan into many pieces, so progress is reported more than ten
    // times.
    UseTestBackend({{"read-limit", "true"}, {"read-limit-size", "4096"}});
    TSaneSession session;
    TSaneDevice scanner(session, kDevice);
    scanner.Apply({"", TScanMode::Gray, true, 50, 8});
    std::vector<int> seen;
    TDIB picture;
    scanner.Scan(picture, [&](int percent) {
        seen.push_back(percent);
        return true;
    });
    // The progress must never fall, must start below 10 and must end at exactly 100.
    ASSERT_GT(seen.size(), 10u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LT(seen.front(), 10);
    EXPECT_EQ(seen.back(), 100);
}

// One row of SaneReadStatusTest: the read status the device is told to give, and the error kind
// the layer must report for it.
struct StatusCase {
    const char* status;  // what the test device answers sane_read with
    TSaneErrorKind kind;
};

class SaneReadStatusTest : public SaneScannerTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(SaneReadStatusTest, DeviceErrorsHaveTheirKind) {
    TDIB picture;
    // The picture gets a size beforehand, so the check below can show that a failed scan leaves it
    // untouched.
    picture.SetSize(5, 4, 24);
    // The session is declared inside the try, so it is destroyed before the handler runs. That
    // allows the new session at the end, since a second live session throws.
    try {
        TSaneSession session;
        TSaneDevice scanner(session, kDevice);
        // Set as an option of the open device, not through UseTestBackend.
        scanner.SetText("read-return-value", GetParam().status);
        scanner.Scan(picture);
        FAIL() << "the scan did not fail";
    } catch (const ESaneError& e) {
        // Several statuses share one kind: JAMMED maps to IOError like IO_ERROR, DEVICE_BUSY maps
        // to Refused, and NO_MEM maps to Failed.
        EXPECT_EQ(e.Kind(), GetParam().kind) << e.Message();
    }
    EXPECT_EQ(picture.Width(), 5) << "a failed scan leaves the picture";
    // sane_exit has run: the device opens again in a new session.
    TSaneSession session;
    EXPECT_NO_THROW(TSaneDevice(session, kDevice));
}

INSTANTIATE_TEST_SUITE_P(Statuses, SaneReadStatusTest,
                         ::testing::Values(StatusCase{"SANE_STATUS_CANCELLED", TSaneErrorKind::Cancelled},
                                           StatusCase{"SANE_STATUS_IO_ERROR", TSaneErrorKind::IOError},
                                           StatusCase{"SANE_STATUS_JAMMED", TSaneErrorKind::IOError},
                                           StatusCase{"SANE_STATUS_DEVICE_BUSY", TSaneErrorKind::Refused},
                                           StatusCase{"SANE_STATUS_NO_MEM", TSaneErrorKind::Failed}));

// ask makes one request the device must refuse; message is the exact text the resulting error must
// carry.
struct RefusedCase {
    const char* name;
    std::function<void(TSaneDevice&)> ask;
    const char* message;
};

class SaneRefusedTest : public SaneScannerTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SaneRefusedTest, ARefusedOptionIsReported) {
    TSaneSession session;
    TSaneDevice scanner(session, kDevice);
    try {
        GetParam().ask(scanner);
        FAIL() << "the device took it";
    } catch (const ESaneError& e) {
        EXPECT_EQ(e.Kind(), TSaneErrorKind::Refused);
        EXPECT_EQ(e.Message(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, SaneRefusedTest,
    ::testing::Values(RefusedCase{"ModeNotInItsList", [](TSaneDevice& d) { d.SetText("mode", "Sepia"); },
                                  "The scanner test:0 refuses the mode \"Sepia\": Invalid argument."},
                      RefusedCase{"ResolutionOutOfRange",
                                  [](TSaneDevice& d) {
                                      // 4800 dpi lies above the 1200 maximum the test device
                                      // offers.
                                      d.Apply({"", TScanMode::Color, true, 4800, 8});
                                  },
                                  "The scanner test:0 does not scan at 4800 dpi (it offers 1-1200 dpi)."},
                      RefusedCase{"DepthNotOffered",
                                  [](TSaneDevice& d) {
                                      d.Apply({"", TScanMode::Gray, true, 0, 4});
                                  },
                                  "The scanner test:0 does not scan at 4 bits."},
                      RefusedCase{"SourceNotOffered",
                                  [](TSaneDevice& d) {
                                      // The test device offers only "Flatbed" and "Automatic
                                      // Document Feeder" as sources.
                                      d.Apply({"Transparency", TScanMode::Gray, true, 0, 8});
                                  },
                                  "The scanner test:0 refuses the source \"Transparency\": Invalid argument."},
                      RefusedCase{"NoSuchOption", [](TSaneDevice& d) { d.SetText("film-type", "Negative"); },
                                  "The scanner test:0 has no film-type to choose."}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(SaneScannerTest, ADeviceOpenTwiceIsBusy) {
    TSaneSession session;
    TSaneDevice first(session, kDevice);
    try {
        // first stays open while this runs, so the device is still held.
        TSaneDevice second(session, kDevice);
        FAIL() << "opened twice";
    } catch (const ESaneError& e) {
        EXPECT_EQ(e.Kind(), TSaneErrorKind::Refused);
        EXPECT_EQ(e.Message(), "The scanner test:0 could not be opened: Device busy.");
    }
    // The temporary opens test:1 and closes it within the same expression, which shows that the
    // refusal concerns only test:0.
    EXPECT_NO_THROW(TSaneDevice(session, "test:1")) << "the other device is free";
}

TEST_F(SaneScannerTest, WithoutScannersNoDeviceIsFound) {
    UseNoBackend();
    TSaneSession session;
    // With no backend the list is empty, and an empty device name then fails with kNoScannerFound
    // instead of opening anything.
    EXPECT_TRUE(session.Devices().empty());
    try {
        TSaneDevice scanner(session, "");
        FAIL() << "opened a device";
    } catch (const ESaneError& e) {
        EXPECT_EQ(e.Kind(), TSaneErrorKind::NoDevice);
        EXPECT_EQ(e.Message(), kNoScannerFound);
    }
}

TEST_F(SaneScannerTest, AnUnknownNameIsNoDevice) {
    TSaneSession session;
    try {
        TSaneDevice scanner(session, "nosuch:0");
        FAIL() << "opened a device";
    } catch (const ESaneError& e) {
        EXPECT_EQ(e.Kind(), TSaneErrorKind::NoDevice);
        EXPECT_EQ(e.Message(), "No scanner called nosuch:0 was found.");
    }
}

TEST_F(SaneScannerTest, OneSessionAtATime) {
    TSaneSession session;
    // The first session is still alive here, so the second constructor must throw.
    EXPECT_THROW(TSaneSession second, ESaneError);
}

TEST_F(SaneScannerTest, SessionsFollowEachOther) {
    // Three sessions one after another, each one ended before the next begins, and each must still
    // find both devices.
    for (int i = 0; i < 3; ++i) {
        TSaneSession session;
        EXPECT_EQ(session.Devices().size(), 2u) << "session " << i;
    }
}

}  // namespace
}  // namespace tilvorn::sane
