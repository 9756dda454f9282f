// --demo with a real sound system: the private PulseAudio server of the live tests, whose ALSA
// devices PortAudio lists. The demo layer lists the server's output (not its dongle source: the
// demo's dongle card is the simulated one), and the receiver on it plays the 2 m USB station
// into the server's sink, recorded from the sink's monitor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

#include "demo/DemoWaveAudio.h"
#include "tests/support/PrivatePulse.h"
#include "tools/trevix-demo-check/DemoCheck.h"

namespace {

using testsupport::ReadWholeFile;
using testsupport::Spawn;
using testsupport::StopChild;

TEST(DemoPulseAudio, ListsTheRealOutputsAndPlaysTheBandOnThem) {
    if (system("command -v pulseaudio >/dev/null 2>&1 && command -v parec >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pulseaudio or parec is not installed (scripts/install-deps.sh)";
    testsupport::PrivatePulseServer server;
    if (!server.Started()) GTEST_SKIP() << "the private server did not start:\n" << server.Log();

    {
        HidEmulator hid;
        PrepareDemoDongle(hid);
        TDemoOptions o;
        TDemoStation carrier;
        carrier.FrequencyHz = 145820000.0;
        o.Band.Stations = {carrier};
        auto wave = MakeDemoWaveAudio(hid, o);
        ASSERT_FALSE(wave->SimulatedOutputs());
        ASSERT_EQ(wave->InputDeviceCount(), 1);
        std::string name;
        ASSERT_EQ(wave->InputDeviceName(0, name), WaveOk);
        EXPECT_EQ(name, DemoDongleCardName);
        bool speakers = false;
        for (int d = 0; d < wave->OutputDeviceCount(); ++d) {
            ASSERT_EQ(wave->OutputDeviceName(d, name), WaveOk);
            speakers = speakers || name == "TestSpeakers";
        }
        EXPECT_TRUE(speakers);
    }

    const auto recording = server.Dir() / "monitor.raw";
    pid_t parec = Spawn({"parec", "--server=unix:" + (server.Dir() / "native").string(),
                         "--device=speakers.monitor", "--format=s16le", "--rate=24000",
                         "--channels=2", "--raw", "--latency-msec=20"},
                        server.Env(), recording.string());
    ASSERT_GT(parec, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TDemoCheckOptions check;
    check.Seconds = 3.0;
    check.OutputCard = "TestSpeakers";
    check.SpeechFolder = TREVIX_DEMO_SPEECH_DIR;
    std::ostringstream out, err;
    const TDemoCheckResult r = RunDemoCheck(check, out, err);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    StopChild(parec);
    ASSERT_TRUE(r.Ok) << out.str() << err.str();

    const std::string raw = ReadWholeFile(recording);
    std::vector<int16_t> monitor(raw.size() / 2);
    std::memcpy(monitor.data(), raw.data(), monitor.size() * 2);
    double square = 0.0;
    for (int16_t v : monitor) square += double(v) * v;
    const double rmsDbfs =
        10.0 *
        std::log10(square / std::max<std::size_t>(1, monitor.size()) / (32768.0 * 32768.0) + 1e-30);
    std::printf("recorded %.1f s from the sink, RMS %.1f dBFS\n", monitor.size() / 2 / 24000.0,
                rmsDbfs);
    EXPECT_GT(monitor.size() / 2, std::size_t(24000));
    EXPECT_GT(rmsDbfs, -45.0);
}

}  // namespace
