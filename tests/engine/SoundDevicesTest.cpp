// The sound layer's choice of devices by name when cards come and go between the device search
// and a Start, and the input watchdog (a dongle that sends nothing), on simulated devices.
#include <gtest/gtest.h>

#include <map>

#include "tests/engine/RunRig.h"

using namespace runrig;

namespace {

// Simulated devices behind lists that change only when the owner reads them again, as
// PortAudio's do: a device number means a place in the lists as last read.
class ReadAgainLayer final : public TWaveAudio {
  public:
    explicit ReadAgainLayer(TSimWaveAudio& sim) : sim_(sim) {}
    // The lists the next RefreshDevices reads.
    void Plug(std::vector<std::string> inputs, std::vector<std::string> outputs) {
        nextInputs_ = std::move(inputs);
        nextOutputs_ = std::move(outputs);
    }
    int Refreshes = 0;

    bool RefreshDevices() override {
        ++Refreshes;
        inputs_ = nextInputs_;
        outputs_ = nextOutputs_;
        return true;
    }
    int InputDeviceCount() override { return static_cast<int>(inputs_.size()); }
    int32_t InputDeviceName(int device, std::string& name) override {
        return Name(inputs_, device, name);
    }
    int OutputDeviceCount() override { return static_cast<int>(outputs_.size()); }
    int32_t OutputDeviceName(int device, std::string& name) override {
        return Name(outputs_, device, name);
    }
    int32_t OpenInput(std::unique_ptr<TWaveIn>& handle, int device, const TWaveFormat& format,
                      TWaveCallback callback, void* instance) override {
        std::string name;
        if (Name(inputs_, device, name) != WaveOk) return WaveBadDeviceId;
        return sim_.OpenInput(handle, SimNumber(name, true), format, callback, instance);
    }
    int32_t OpenOutput(std::unique_ptr<TWaveOut>& handle, int device, const TWaveFormat& format,
                       TWaveCallback callback, void* instance) override {
        std::string name;
        if (Name(outputs_, device, name) != WaveOk) return WaveBadDeviceId;
        return sim_.OpenOutput(handle, SimNumber(name, false), format, callback, instance);
    }
    void SleepMs(int ms) override { sim_.SleepMs(ms); }
    int WaitForAny(std::initializer_list<TEvent*> events, int timeoutMs) override {
        return sim_.WaitForAny(events, timeoutMs);
    }

  private:
    static int32_t Name(const std::vector<std::string>& list, int device, std::string& name) {
        if (device < 0 || device >= static_cast<int>(list.size())) return WaveBadDeviceId;
        name = list[device];
        return WaveOk;
    }
    int SimNumber(const std::string& name, bool input) {
        for (int i = 0;; ++i) {
            std::string n;
            if ((input ? sim_.InputDeviceName(i, n) : sim_.OutputDeviceName(i, n)) != WaveOk)
                return -1;
            if (n == name) return i;
        }
    }
    TSimWaveAudio& sim_;
    std::vector<std::string> inputs_, outputs_, nextInputs_, nextOutputs_;
};

const std::string Dongle = DongleName;
const std::string DongleAgain = "FUNcube Dongle V2.0: USB Audio (hw:2,0)";

struct CardsRig {
    CardsRig() {
        for (const std::string& name : {std::string("Webcam mic"), Dongle, DongleAgain})
            sim.AddInputDevice({name, std::make_shared<TSimToneSignal>(12000.0, 8000.0), 0.0});
        for (const char* name : {"HDMI", "Speakers", "USB Headset"})
            sim.AddOutputDevice({name, 0.0, 0});
        sdr.OutCardName = "Speakers";
    }
    TSimWaveAudio sim{[] {
        TSimWaveAudio::TOptions o;
        o.Clock = TSimWaveAudio::TClock::Manual;
        return o;
    }()};
    ReadAgainLayer layer{sim};
    Recorder sink;
    TReceiver run{TReceiverLinks{.Wave = &layer}};
    TSDR& sdr = run.SDR;
    TSoundIO& sound = run.Sound();
    // The simulated device open in each direction, by name ("" none).
    std::string OpenInputName() {
        for (int i = 0; i < 3; ++i)
            if (sim.InputStats(i).IsOpen)
                return i == 0 ? "Webcam mic" : i == 1 ? Dongle : DongleAgain;
        return "";
    }
    std::string OpenOutputName() {
        const char* names[] = {"HDMI", "Speakers", "USB Headset"};
        for (int i = 0; i < 3; ++i)
            if (sim.OutputStats(i).IsOpen) return names[i];
        return "";
    }
};

TEST(SoundDevices, AStartAfterCardsCameOrWentOpensTheChosenCardsOrReportsThemMissing) {
    struct Case {
        const char* name;
        std::vector<std::string> inputs, outputs;  // the lists at Start
        std::string input, output;                 // opened ("": the Start fails)
        std::string fatal;
    };
    const Case cases[] = {
        {"nothing changed", {Dongle}, {"HDMI", "Speakers"}, Dongle, "Speakers", ""},
        {"a card came before both",
         {"Webcam mic", Dongle},
         {"USB Headset", "HDMI", "Speakers"},
         Dongle,
         "Speakers",
         ""},
        {"the dongle plugged in again under a new card number",
         {DongleAgain},
         {"HDMI", "Speakers"},
         DongleAgain,
         "Speakers",
         ""},
        {"the output card went", {Dongle}, {"HDMI", "USB Headset"}, "", "", "Bad SoundCard Device"},
        {"the dongle went", {"Webcam mic"}, {"HDMI", "Speakers"}, "", "", "Bad SoundCard Device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardsRig rig;
        rig.layer.Plug({Dongle}, {"HDMI", "Speakers"});
        ASSERT_TRUE(rig.sound.FindSoundDevices(false, {}));
        EXPECT_EQ(rig.sdr.InDevice, 0);
        EXPECT_EQ(rig.sdr.OutDevice, 1);

        rig.layer.Plug(c.inputs, c.outputs);
        const int refreshes = rig.layer.Refreshes;
        EXPECT_EQ(rig.run.Start(), c.fatal.empty());
        EXPECT_EQ(rig.layer.Refreshes, refreshes + 1);  // once, before the run's objects
        EXPECT_EQ(rig.OpenInputName(), c.input);
        EXPECT_EQ(rig.OpenOutputName(), c.output);
        EXPECT_EQ(rig.sink.Fatals(),
                  c.fatal.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.fatal});
        if (!c.fatal.empty()) continue;
        std::string name;
        ASSERT_EQ(rig.layer.InputDeviceName(rig.sdr.InDevice, name), WaveOk);
        EXPECT_EQ(name, c.input);
        ASSERT_EQ(rig.layer.OutputDeviceName(rig.sdr.OutDevice, name), WaveOk);
        EXPECT_EQ(name, c.output);
        // Closing and opening again (the overrun recovery, on the input thread) leaves the
        // lists alone.
        rig.sound.CloseInput();
        rig.sound.CloseOutput();
        EXPECT_TRUE(rig.sound.OpenInput());
        EXPECT_TRUE(rig.sound.OpenOutput());
        EXPECT_EQ(rig.layer.Refreshes, refreshes + 1);
        rig.run.Stop();
    }
}

// The watchdog, driven by hand as the input thread drives it: each WatchInput(true) is one nap
// of the thread's wait that ended without a buffer.
TEST(SoundDevices, TheWatchdogStopsASilentInputProbesItAndClearsWhenSamplesCome) {
    CardsRig rig;
    rig.layer.Plug({Dongle}, {"Speakers"});
    ASSERT_TRUE(rig.sound.FindSoundDevices(false, {}));
    ASSERT_TRUE(rig.sound.OpenInput());
    ASSERT_TRUE(rig.sound.StartInput());
    const int dongle = 1;
    auto starts = [&] { return rig.sim.InputStats(dongle).Starts; };
    auto stops = [&] { return rig.sim.InputStats(dongle).Stops; };
    auto naps = [&](int n) {
        for (int k = 0; k < n; ++k) rig.sound.WatchInput(true);
    };

    rig.sim.Advance(20);  // samples come
    EXPECT_GT(rig.sound.InputBuffersFilled, 0);
    rig.sound.WatchInput(false);  // the wake-up for them
    naps(TSoundIO::StallNaps - 1);
    EXPECT_FALSE(rig.sound.InputStalled);
    EXPECT_EQ(stops(), 0);
    naps(1);  // StallNaps quiet naps in a row
    EXPECT_TRUE(rig.sound.InputStalled);
    EXPECT_EQ(stops(), 1);
    EXPECT_FALSE(rig.sim.InputStats(dongle).Started);

    // Stopped for RestNaps, started for ProbeNaps, stopped again: nothing came meanwhile.
    const int startsBefore = starts();
    naps(TSoundIO::RestNaps - 1);
    EXPECT_EQ(starts(), startsBefore);
    naps(1);
    EXPECT_EQ(starts(), startsBefore + 1);
    naps(TSoundIO::ProbeNaps);
    EXPECT_EQ(stops(), 2);
    EXPECT_TRUE(rig.sound.InputStalled);

    // Samples during the next probe clear the stall, and the device stays started.
    naps(TSoundIO::RestNaps);
    ASSERT_TRUE(rig.sim.InputStats(dongle).Started);
    rig.sim.Advance(20);
    rig.sound.WatchInput(false);
    EXPECT_FALSE(rig.sound.InputStalled);
    naps(TSoundIO::StallNaps - 1);
    EXPECT_TRUE(rig.sim.InputStats(dongle).Started);
    EXPECT_EQ(stops(), 2);
    EXPECT_TRUE(rig.sink.DeviceErrors().empty());

    // A device that cannot be started again has failed (reported here, or by the input thread
    // when the layer's failure notice came first), and the watchdog leaves it alone.
    rig.sim.Advance(20);
    rig.sound.WatchInput(false);
    naps(TSoundIO::StallNaps);
    rig.sim.FailInput(dongle);
    naps(TSoundIO::RestNaps);
    EXPECT_TRUE(rig.sound.DeviceFailed());
    EXPECT_LE(rig.sink.DeviceErrors().size(), 1u);
    const int startsAfterFailure = starts();
    naps(2 * (TSoundIO::RestNaps + TSoundIO::ProbeNaps));
    EXPECT_EQ(starts(), startsAfterFailure);
    rig.sound.CloseInput();
}

// The input thread wakes for the watchdog: a run whose dongle sends nothing (the clock stands
// still) shows the stall, and the first samples clear it.
TEST(SoundDevices, ARunShowsADongleThatSendsNothingAndRecovers) {
    RigOptions options;
    options.clock.Clock = TSimWaveAudio::TClock::Manual;
    Rig rig(options);
    ASSERT_TRUE(rig.run.Start());
    EXPECT_TRUE(rig.owner.PumpUntil([&] { return bool(rig.sound.InputStalled); }, 20000));
    EXPECT_TRUE(rig.run.Running());
    // The watchdog starts the device now and then: samples that come then clear the stall.
    EXPECT_TRUE(rig.owner.PumpUntil(
        [&] {
            rig.wave.Advance(5);
            return !rig.sound.InputStalled && rig.run.ProcessIn()->Counts.BlocksIn > 0;
        },
        20000));
    rig.run.Stop();
    EXPECT_TRUE(rig.sink.DeviceErrors().empty());
}

}  // namespace
