/*
 * Reads the listening tool's command line and runs the receiver until it is interrupted, its time
 * is up or it fails. RunListen tunes the dongle beside the wanted frequency, fills in the
 * receiver's settings, looks for the sound devices and starts the receiver, in that order. Its
 * loop then stays on the calling thread, where it carries out work posted to it, checks for an end
 * and prints a status line once a second. Engine messages arrive through a sink that is installed
 * for the run and taken out after the receiver has been stopped.
 */
#include "tools/trevix-listen/ListenTool.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <ostream>
#include <thread>

#include "dongle/Fcdstuff.h"
#include "dsp/Agc.h"
#include "engine/Receiver.h"
#include "platform/Messages.h"
#include "tools/options/ToolOptions.h"

namespace {

// What the main window's passband defaults give each mode (Hz from the carrier).
void ApplyPassband(TSDR& sdr, int32_t mode) {
    switch (mode) {
        case ModeLSB:
        case ModeUSB:
            sdr.PassLow = 220;
            sdr.PassHigh = 2800;
            break;
        case ModeCW:
            sdr.PassLow = 130;
            sdr.PassHigh = 250;
            break;
        case ModeFM:
            sdr.PassLow = 180;
            sdr.PassHigh = 6000;
            break;
        default:
            sdr.PassLow = 130;
            sdr.PassHigh = 6000;
            break;
    }
}

// Messages of the engine, from any thread: printed; a fatal one also ends the run.
class ListenSink final : public TMessageSink {
  public:
    explicit ListenSink(std::ostream& err) : err_(err) {}
    void Fatal(const std::string& text) override {
        Print(text);
        // Atomic, because the main loop polls it while another thread may set it. The text is
        // printed first, so it is out before the loop can react.
        fatal_ = true;
    }
    void Warning(const std::string& text) override { Print(text); }
    void DeviceError(const std::string& caption, const std::string& text) override {
        Print(caption + ": " + text);
    }
    bool FatalSeen() const { return fatal_; }

  private:
    void Print(const std::string& text) {
        // Messages may come from several threads at once; the lock keeps each line whole.
        std::lock_guard<std::mutex> lock(m_);
        err_ << "trevix-listen: " << text << '\n' << std::flush;
    }
    std::ostream& err_;
    std::mutex m_;
    std::atomic<bool> fatal_{false};
};

// Work the input thread hands to the main loop (the end of a run whose device went away).
class PostQueue {
  public:
    void Post(std::function<void()> f) {
        std::lock_guard<std::mutex> lock(m_);
        work_.push_back(std::move(f));
    }
    void RunAll() {
        for (;;) {
            std::function<void()> f;
            {
                std::lock_guard<std::mutex> lock(m_);
                if (work_.empty()) return;
                f = std::move(work_.front());
                work_.pop_front();
            }
            // Called with the lock released, so the work may itself call Post without a deadlock.
            // Anything it posts is run in this same RunAll, which returns only when the queue is
            // empty.
            f();
        }
    }

  private:
    std::mutex m_;
    std::deque<std::function<void()>> work_;
};

}  // namespace

constexpr TToolOption ListenOptions[] = {
    {"mode", "M", "AM, ECSS, FM, LSB, USB or CW, or the mode number 1 .. 6 (default USB)"},
    {"tune", "HZ", "the frequency to listen to, 150000 to 2100000000 Hz (145800000)"},
    {"output-card", "NAME", "a part of the output card's name (default: the system's output)"},
    {"volume", "V", "volume 0 to 100 (50)"},
    {"seconds", "S", "stop after S seconds (default: at Ctrl-C)"},
    {"simulate", nullptr, "simulated devices: a dongle with a carrier 1 kHz from HZ"},
    {"help", nullptr, "this text", 'h'},
};

const std::string ListenUsage =
    "usage: trevix-listen [--mode AM|ECSS|FM|LSB|USB|CW] [--tune HZ] [--output-card NAME]\n"
    "                     [--volume 0-100] [--seconds S] [--simulate]\n"
    "Runs the receiver on the dongle's sound input and an output card, printing the output\n"
    "queue's fill, the resampling ratio and the S-meter once a second (and \"no samples from\n"
    "the dongle\" while none come), until Ctrl-C; a second Ctrl-C ends it at once.\n"
    "options:\n" +
    ToolOptionsHelp(ListenOptions);

// The span points at a static array, so it stays valid for the whole program.
std::span<const TToolOption> ListenToolOptions() { return ListenOptions; }

// On false, error holds the message, and o may already hold the values of options read before the
// bad one.
bool ParseListenOptions(const std::vector<std::string>& args, TListenOptions& o,
                        std::string& error) {
    std::vector<std::string> operands;
    const bool ok = ParseToolOptions(
        args, ListenOptions,
        [&](const TToolOption& option, const std::string& v) {
            const std::string a = std::string("--") + option.Name;
            if (a == "--help") {
                o.Help = true;
            } else if (a == "--simulate") {
                o.Simulate = true;
            } else if (a == "--mode") {
                // The helper gets error as well, so its result can be returned as it is.
                return ToolModeValue(v, o.Mode, error);
            } else if (a == "--tune") {
                return ToolTuneValue(v, o.TuneHz, error);
            } else if (a == "--output-card") {
                o.OutputCard = v;
            } else if (a == "--volume") {
                double number = 0.0;
                if (!ToolNumber(v, number) || number < 0.0 || number > 100.0) {
                    error = "--volume takes 0 to 100";
                    return false;
                }
                o.Volume = static_cast<float>(number);
            } else if (a == "--seconds") {
                return ToolSecondsValue(v, o.Seconds, error);
            }
            return true;
        },
        operands, error);
    if (!ok) return false;
    // The tool takes no operands, so even one is an error; the first is named.
    if (!operands.empty()) {
        error = "unknown argument " + operands.front();
        return false;
    }
    return true;
}

// Puts the dongle's centre to one side of the wanted signal: USB at 145800000 gives 145795000, LSB
// gives 145805000, CW 145797000 and the other modes 145792000. The top of the tuning range,
// 2100000000 plus 5000 for LSB, still fits in an int32_t.
int32_t ListenCentreHz(double tuneHz, int32_t mode) {
    // The offsets of the file playback, the other way round.
    int32_t offset = 8000;
    if (mode == ModeLSB) offset = -5000;
    if (mode == ModeUSB) offset = 5000;
    if (mode == ModeCW) offset = 3000;
    return static_cast<int32_t>(std::llround(tuneHz)) - offset;
}

int RunListen(const TListenOptions& o, TWaveAudio& wave, TFCD* fcd, std::ostream& out,
              std::ostream& err, const std::function<bool()>& interrupted) {
    ListenSink sink(err);
    // The sink is a local object, so the previous one has to be put back before this function
    // returns.
    TMessageSink* previousSink = SetMessageSink(&sink);

    const int32_t centre = ListenCentreHz(o.TuneHz, o.Mode);
    Relaxed<int32_t>* dongleFreq = nullptr;  // none: the receiver's own, at the centre
    if (fcd != nullptr && fcd->IsOpen) {
        // With no open dongle, or one that refuses the frequency, dongleFreq stays null and the
        // run goes on with the receiver's own PLLfreq set to the centre.
        if (fcd->SetDongleFrequency(static_cast<uint32_t>(centre))) {
            dongleFreq = &fcd->PLLfreq;
        } else {
            err << "trevix-listen: the dongle did not take the frequency " << centre << " Hz\n";
        }
    }
    // Declared before the receiver, whose Post callback refers to it, so it is destroyed after the
    // receiver.
    PostQueue posts;
    TReceiver receiver(TReceiverLinks{.PLLfreq = dongleFreq, .Wave = &wave},
                       TRunLinks{.FCD = fcd, .Post = [&posts](std::function<void()> f) {
                                     posts.Post(std::move(f));
                                 }});
    if (dongleFreq == nullptr) receiver.PLLfreq = centre;
    TSDR& sdr = receiver.SDR;
    TSWState& sw = receiver.SW;
    TSoundIO& sound = receiver.Sound();
    sdr.Mode = o.Mode;
    sdr.TunedFreq = o.TuneHz;
    ApplyPassband(sdr, o.Mode);
    ApplyAgcSpeed(sdr, 2);
    receiver.Main.VolumeLevel = o.Volume;
    // The left edge of the band: half of 192000 Hz below the centre.
    sw.ViewLeftFreq = centre - 96000;
    sdr.OutCardName = o.OutputCard;

    int status = 0;
    bool cardNotFound = false;
    if (!sound.FindSoundDevices(false, [&] { cardNotFound = true; })) {
        // If a fatal message has been printed, it has already given the reason.
        if (!sink.FatalSeen()) err << "trevix-listen: no sound input or no sound output found\n";
        status = 1;
    } else {
        // The callback's flag matters only if a card was asked for by name; the run then continues
        // on the default output.
        if (cardNotFound && !o.OutputCard.empty()) {
            err << "trevix-listen: no output card named like \"" << o.OutputCard
                << "\"; playing on the default output. The cards:\n";
            for (const std::string& name : sound.OutputDeviceNames()) err << "  " << name << '\n';
        }
        std::string outName = "the default output";
        if (sdr.OutDevice >= 0) wave.OutputDeviceName(sdr.OutDevice, outName);
        out << "input: " << sdr.InCardName << "\noutput: " << outName << "\nlistening at "
            << static_cast<int64_t>(o.TuneHz) << " Hz, dongle at " << receiver.PLLfreq.load()
            << " Hz\n"
            << std::flush;
        if (!receiver.Start()) status = 1;
    }

    if (status == 0) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        auto nextLine = start + std::chrono::seconds(1);
        for (;;) {
            // Runs before the Running test, so a run ended by posted work is noticed in the same
            // pass.
            posts.RunAll();
            // A receiver that stops by itself or a fatal message counts as a failure; an interrupt
            // or the end of the set time leaves status at 0.
            if (!receiver.Running() || sink.FatalSeen()) {
                status = 1;
                break;
            }
            const auto now = Clock::now();
            const double elapsed = std::chrono::duration<double>(now - start).count();
            if (interrupted() || (o.Seconds > 0.0 && elapsed >= o.Seconds)) break;
            if (now >= nextLine) {
                // Moves on from the planned time, not from now, so the delays of single passes do
                // not add up.
                nextLine += std::chrono::seconds(1);
                const TProcessIn::TRunCounts& c = receiver.ProcessIn()->Counts;
                // The fill of the last output batch, unless no blocks come: then what the card
                // still holds, which is what plays.
                const bool stalled = sound.InputStalled;
                const int fill = stalled ? sdr.OutQueued.load() : static_cast<int>(sdr.OutFill);
                char line[240];
                std::snprintf(line, sizeof line,
                              "%6.1f s  fill %2d  ratio %6.4f  S %3d  blocks %lld  repeated %lld  "
                              "dropped %lld%s%s\n",
                              elapsed, fill, receiver.Decimator.CurrentRatio(),
                              static_cast<int>(sdr.SMeter.Position),
                              static_cast<long long>(c.BlocksProduced.load()),
                              static_cast<long long>(c.BlocksRepeated.load()),
                              static_cast<long long>(c.BlocksDropped.load()), stalled ? "  " : "",
                              stalled ? TSoundIO::NoSamplesText : "");
                out << line << std::flush;
            }
            // Keeps the loop from spinning, at the price of noticing an interrupt or posted work
            // up to about 20 ms late.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Reached on failed starts too. Work posted up to the stop is run next, while the receiver and
    // the sink still exist, and only then is the old sink put back.
    receiver.Stop();
    posts.RunAll();
    SetMessageSink(previousSink);
    return status;
}
