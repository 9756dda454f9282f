/*
 * Simulates wave input and output devices in virtual time, without sound hardware. One clock
 * thread, in Run, finds the next moment at which something is due, waits until the clock mode lets
 * time move there, and has AdvanceTo fill, play and wake what has come due. Handles forward their
 * calls to the layer's In and Out operations, which change device state under m_, collect notices
 * and deliver them after unlocking, so a callback may call the layer again. Threads that wait
 * through SleepMs or WaitForAny are counted in idle_, and filled buffers not yet given back in
 * delivered_; LockStep reads both to decide whether time may move. A device must be reset before
 * it closes, because Close refuses while buffers are queued.
 */
#include "platform/WaveAudioSim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>

namespace {
// NextEventNs starts from this value, so any real due time wins the std::min; if it comes back
// unchanged, nothing is due.
constexpr int64_t Never = std::numeric_limits<int64_t>::max();
constexpr int64_t NsPerSecond = 1'000'000'000;
// After the clock was held back this long (virtual ns of lag behind wall time x speed), it does
// not race to catch up: the wall reference moves instead.
constexpr auto CatchUpLimit = std::chrono::milliseconds(20);

// Whether `device` names one of `devices` (inputs or outputs).
template <class Devices>
bool Has(const Devices& devices, int device) {
    return device >= 0 && device < static_cast<int>(devices.size());
}

// The name of one of `devices`, or the error the layer gives for it: no such device, or the
// injected Name fault.
template <class Devices>
int32_t NameOf(const Devices& devices, int device, std::string& name) {
    if (!Has(devices, device)) return WaveBadDeviceId;
    if (devices[device].faults.Name != WaveOk) return devices[device].faults.Name;
    name = devices[device].config.Name;
    return WaveOk;
}

// What an open of one of `devices` is refused with: no such device, the injected Open fault, the
// device open already, or a format the layer does not take; WaveOk: it may open.
template <class Devices>
int32_t RefuseOpen(const Devices& devices, int device, const TWaveFormat& format) {
    if (!Has(devices, device)) return WaveBadDeviceId;
    if (devices[device].faults.Open != WaveOk) return devices[device].faults.Open;
    if (devices[device].open) return WaveAllocated;
    return CheckWaveFormat(format);
}

// Adds a device of the given configuration and returns its number.
template <class Devices, class Config>
int AddDevice(Devices& devices, const Config& config) {
    devices.emplace_back();
    devices.back().config = config;
    // Devices are only ever appended, so a number stays with its device for the life of the layer.
    return static_cast<int>(devices.size()) - 1;
}

// Clamping before the cast keeps the conversion defined and makes loud values saturate instead of
// wrapping: 40000.0 becomes 32767.
int16_t Round16(double v) {
    const double r = std::nearbyint(v);
    return static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
}
}  // namespace

// --- signals --------------------------------------------------------------------------------

TSimToneSignal::TSimToneSignal(double frequencyHz, double amplitude, double rateHz)
    : frequencyHz_(frequencyHz), amplitude_(amplitude), rateHz_(rateHz) {}

// Writes a cosine on the left and a sine on the right. The phase comes from the absolute frame
// index, so consecutive buffers join without a step however the frames are split. At 12000 Hz and
// a rate of 48000, frame 5 is 1.25 cycles, reduced to 0.25, so the left is 0 and the right is the
// full amplitude.
void TSimToneSignal::Fill(int64_t first, int16_t* stereo, int frames) {
    // The phase of the first frame from its index (exact over hours: the cycle count is reduced
    // in double before the multiplication by 2 pi), then a rotating phasor across the buffer
    // (512 steps add an error far below a 16-bit step).
    const double cyclesPerFrame = frequencyHz_ / rateHz_;
    const double phase =
        2.0 * std::numbers::pi * std::fmod(cyclesPerFrame * static_cast<double>(first), 1.0);
    const double step = 2.0 * std::numbers::pi * cyclesPerFrame;
    const double stepCos = std::cos(step), stepSin = std::sin(step);
    double c = std::cos(phase), s = std::sin(phase);
    for (int n = 0; n < frames; ++n) {
        stereo[2 * n] = Round16(amplitude_ * c);
        stereo[2 * n + 1] = Round16(amplitude_ * s);
        // The new cosine waits in nc because the sine on the next line still needs the old one.
        const double nc = c * stepCos - s * stepSin;
        s = s * stepCos + c * stepSin;
        c = nc;
    }
}

// Each frame carries its own index, low 16 bits on the left and the next 16 on the right, so a
// reader can tell a lost or repeated frame from the samples alone. Frame 65537 gives 1 and 1;
// frame 40000 reads as -25536 on the left because the sample is signed. The pattern repeats after
// 2^32 frames.
void TSimCounterSignal::Fill(int64_t first, int16_t* stereo, int frames) {
    for (int n = 0; n < frames; ++n) {
        const uint64_t index = static_cast<uint64_t>(first + n);
        stereo[2 * n] = static_cast<int16_t>(static_cast<uint16_t>(index & 0xFFFF));
        stereo[2 * n + 1] = static_cast<int16_t>(static_cast<uint16_t>((index >> 16) & 0xFFFF));
    }
}

TSimRecordingSignal::TSimRecordingSignal(std::vector<int16_t> stereo) : frames_(std::move(stereo)) {
    // A trailing half frame is dropped, so that the right sample of the last frame exists when
    // Fill reads it.
    if (frames_.size() % 2 != 0) frames_.pop_back();
}

// Plays the recording in a loop by absolute index: with 100 frames stored, frame 250 is stored
// frame 50. An empty recording gives silence, which also keeps the modulo away from a zero count.
void TSimRecordingSignal::Fill(int64_t first, int16_t* stereo, int frames) {
    const int64_t count = static_cast<int64_t>(frames_.size() / 2);
    for (int n = 0; n < frames; ++n) {
        if (count == 0) {
            stereo[2 * n] = stereo[2 * n + 1] = 0;
            continue;
        }
        const int64_t at = (first + n) % count;
        stereo[2 * n] = frames_[2 * at];
        stereo[2 * n + 1] = frames_[2 * at + 1];
    }
}

// --- handles --------------------------------------------------------------------------------

// What the input and the output handle share: every call on a closed handle fails with
// WaveInvalidHandle, Close marks the handle closed only when the layer closed the device, and a
// handle destroyed while still open resets and closes its device.
class TSimWaveAudio::SimHandle {
  protected:
    using Op = int32_t (TSimWaveAudio::*)(int);
    SimHandle(TSimWaveAudio& sim, int device, Op reset, Op close)
        : sim_(sim), device_(device), reset_(reset), close_(close) {}
    // Reset has to come first, since closing is refused while buffers are queued. Both steps call
    // the owner's callback, for the returned buffers and for the close, so the callback's instance
    // must still be alive when the handle is destroyed.
    ~SimHandle() {
        if (!closed_) {
            (sim_.*reset_)(device_);
            (sim_.*close_)(device_);
        }
    }
    SimHandle(const SimHandle&) = delete;
    SimHandle& operator=(const SimHandle&) = delete;

    // The layer's operation on this handle's device, or WaveInvalidHandle once it is closed.
    template <class Operation, class... Args>
    int32_t Call(Operation op, Args&... args) {
        return closed_ ? WaveInvalidHandle : (sim_.*op)(device_, args...);
    }
    int32_t CloseDevice() {
        if (closed_) return WaveInvalidHandle;
        const int32_t r = (sim_.*close_)(device_);
        // After WaveStillPlaying the handle stays usable: the owner can Reset it to get the
        // buffers back and then call Close again.
        if (r == WaveOk) closed_ = true;
        return r;
    }

  private:
    // A plain reference, used even by the destructor, so the layer must outlive its handles.
    TSimWaveAudio& sim_;
    int device_;
    Op reset_, close_;
    bool closed_ = false;
};

class TSimWaveAudio::SimIn final : public TWaveIn, SimHandle {
  public:
    SimIn(TSimWaveAudio& sim, int device)
        : SimHandle(sim, device, &TSimWaveAudio::InReset, &TSimWaveAudio::InClose) {}
    int32_t Prepare(TWaveHeader& h) override { return Call(&TSimWaveAudio::InPrepare, h); }
    int32_t Unprepare(TWaveHeader& h) override { return Call(&TSimWaveAudio::Unprepare, h); }
    int32_t AddBuffer(TWaveHeader& h) override { return Call(&TSimWaveAudio::InAddBuffer, h); }
    int32_t Start() override { return Call(&TSimWaveAudio::InStart); }
    int32_t Stop() override { return Call(&TSimWaveAudio::InStop); }
    int32_t Reset() override { return Call(&TSimWaveAudio::InReset); }
    int32_t Close() override { return CloseDevice(); }
};

class TSimWaveAudio::SimOut final : public TWaveOut, SimHandle {
  public:
    SimOut(TSimWaveAudio& sim, int device)
        : SimHandle(sim, device, &TSimWaveAudio::OutReset, &TSimWaveAudio::OutClose) {}
    int32_t Prepare(TWaveHeader& h) override { return Call(&TSimWaveAudio::OutPrepare, h); }
    int32_t Unprepare(TWaveHeader& h) override { return Call(&TSimWaveAudio::Unprepare, h); }
    int32_t Write(TWaveHeader& h) override { return Call(&TSimWaveAudio::OutWrite, h); }
    int32_t Pause() override { return Call(&TSimWaveAudio::OutPause); }
    int32_t Restart() override { return Call(&TSimWaveAudio::OutRestart); }
    int32_t Reset() override { return Call(&TSimWaveAudio::OutReset); }
    int32_t Close() override { return CloseDevice(); }
};

// --- the layer ------------------------------------------------------------------------------

TSimWaveAudio::TSimWaveAudio() : TSimWaveAudio(TOptions{}) {}

TSimWaveAudio::TSimWaveAudio(const TOptions& options) : options_(options) {
    // Written as a negated comparison so that NaN is replaced too. Run divides by the speed, so it
    // has to be positive.
    if (!(options_.Speed > 0.0)) options_.Speed = 1.0;
    // With a limit below 1, the lock-step test delivered_ < LockStepBuffers could never hold, and
    // every step would have to wait out PatienceMs.
    if (options_.LockStepBuffers < 1) options_.LockStepBuffers = 1;
    anchorWall_ = std::chrono::steady_clock::now();
    // Started last, because Run reads the options and the wall anchor straight away.
    thread_ = std::thread([this] { Run(); });
}

TSimWaveAudio::~TSimWaveAudio() {
    {
        std::lock_guard<std::mutex> lock(m_);
        shutdown_ = true;
        // The clock thread may leave its loop before reaching these deadlines, so the sleepers are
        // released here. The list is then emptied because each entry lives on the stack of its
        // sleeping thread and is gone once SleepMs returns.
        for (Sleeper* s : sleepers_) s->woken = true;
        sleepers_.clear();
    }
    cv_.notify_all();
    timeCv_.notify_all();
    thread_.join();
}

int TSimWaveAudio::AddInputDevice(const TSimInputDevice& device) {
    std::lock_guard<std::mutex> lock(m_);
    return AddDevice(inputs_, device);
}

int TSimWaveAudio::AddOutputDevice(const TSimOutputDevice& device) {
    std::lock_guard<std::mutex> lock(m_);
    return AddDevice(outputs_, device);
}

// Changes the clock mode without a jump in virtual time: wall and virtual time are tied together
// anew at this instant, so what passed in the old mode counts neither as lag nor as lead. A manual
// clock gets the present as its target and so stands still until Advance is called.
void TSimWaveAudio::SetClock(TClock clock) {
    {
        std::lock_guard<std::mutex> lock(m_);
        options_.Clock = clock;
        anchorWall_ = std::chrono::steady_clock::now();
        anchorVirtual_ = now_;
        blockedSince_.reset();
        manualTarget_ = now_;
        manualReached_ = true;
    }
    cv_.notify_one();
}

void TSimWaveAudio::SetSpeed(double virtualPerWall) {
    {
        std::lock_guard<std::mutex> lock(m_);
        options_.Speed = virtualPerWall > 0.0 ? virtualPerWall : 1.0;
        // Only the time from now on runs at the new speed. Take a clock that ran 10 s at speed 1
        // and is then set to 10: an event at 11 s falls due 0.1 s from now. Measured from the old
        // anchor it would have been due at wall second 1.1, long past, and the clock would leap
        // ahead.
        anchorWall_ = std::chrono::steady_clock::now();
        anchorVirtual_ = now_;
    }
    cv_.notify_one();
}

// Moves a manual clock and returns when Run has reached the target and delivered the notices due
// on the way; with another clock, or for ms of zero or less, it does nothing. It must not be
// called from a callback on the clock thread, which would then wait for itself.
void TSimWaveAudio::Advance(int ms) {
    std::unique_lock<std::mutex> lock(m_);
    if (options_.Clock != TClock::Manual || ms <= 0) return;
    manualTarget_ = now_ + static_cast<int64_t>(ms) * 1'000'000;
    manualReached_ = false;
    cv_.notify_one();
    timeCv_.wait(lock, [&] { return manualReached_ || shutdown_; });
}

bool TSimWaveAudio::WaitUntil(double seconds, int wallTimeoutMs) {
    // Polled rather than woken: the clock's condition variable is signalled thousands of times a
    // second, and a watcher woken by each would compete with the threads it watches.
    const auto target = static_cast<int64_t>(seconds * NsPerSecond);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(wallTimeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_);
            // Shutdown also answers true, so true alone does not prove that the time was reached.
            // The time is looked at before the deadline, so a timeout of 0 still gets one look.
            if (now_ >= target || shutdown_) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

double TSimWaveAudio::Now() const {
    std::lock_guard<std::mutex> lock(m_);
    return static_cast<double>(now_) / NsPerSecond;
}

void TSimWaveAudio::SetOutputRatePpm(int device, double ppm) {
    std::vector<Notice> notices;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!Has(outputs_, device)) return;
        OutDev& d = outputs_[device];
        // Settles the time up to now at the old rate, so the new one applies only from here. With
        // a PlayRate of 48000, 100 ppm gives 48004.8 frames per second. On a closed device only
        // the configuration changes, and OpenOutput works out the rate from it.
        UpdateOutput(d, now_, notices);
        d.config.RatePpm = ppm;
        if (d.open) d.rate = d.stats.PlayRate * (1.0 + ppm * 1e-6);
    }
    WakeDriver();
    Deliver(notices);
}

void TSimWaveAudio::SetOutputStalled(int device, bool stalled) {
    std::vector<Notice> notices;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!Has(outputs_, device)) return;
        OutDev& d = outputs_[device];
        // Must run before the flag is set: UpdateOutput skips a stalled device, and the frames
        // played since the last update would be missed. Stalled time itself counts neither as
        // playing nor as a gap.
        UpdateOutput(d, now_, notices);
        d.stalled = stalled;
        d.stats.Stalled = stalled;
        d.lastNs = now_;
    }
    WakeDriver();
    Deliver(notices);
}

void TSimWaveAudio::SetInputFaults(int device, const TSimFaults& faults) {
    std::lock_guard<std::mutex> lock(m_);
    // The whole set is replaced, so an AddBufferAfter count that RefuseQueueing has run down
    // starts anew.
    if (Has(inputs_, device)) inputs_[device].faults = faults;
}

void TSimWaveAudio::SetOutputFaults(int device, const TSimFaults& faults) {
    std::lock_guard<std::mutex> lock(m_);
    if (Has(outputs_, device)) outputs_[device].faults = faults;
}

void TSimWaveAudio::FailInput(int device, int32_t code) {
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!Has(inputs_, device)) return;
        InDev& d = inputs_[device];
        if (!d.open || d.failed) return;
        d.failed = true;
        d.stats.Failed = true;
        d.started = false;
        // The notice is left to the clock thread, which sees a deferred notice as due at once. The
        // queued buffers stay with the device, unmarked, until the owner calls Reset.
        deferred_.push_back({d.callback, d.instance, TWaveNotice::Failed, nullptr, code});
    }
    WakeDriver();
}

void TSimWaveAudio::FailOutput(int device, int32_t code) {
    std::vector<Notice> notices;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!Has(outputs_, device)) return;
        OutDev& d = outputs_[device];
        if (!d.open || d.failed) return;
        // What was played up to this instant is settled while failed is still false, since
        // UpdateOutput ignores a failed device. Buffers that ended by now are reported by this
        // call, whereas the failure itself comes from the clock thread.
        UpdateOutput(d, now_, notices);
        CloseGap(d);
        d.failed = true;
        d.stats.Failed = true;
        deferred_.push_back({d.callback, d.instance, TWaveNotice::Failed, nullptr, code});
    }
    WakeDriver();
    Deliver(notices);
}

TSimInputStats TSimWaveAudio::InputStats(int device) const {
    std::lock_guard<std::mutex> lock(m_);
    return Has(inputs_, device) ? inputs_[device].stats : TSimInputStats{};
}

TSimOutputStats TSimWaveAudio::OutputStats(int device) const {
    std::lock_guard<std::mutex> lock(m_);
    return Has(outputs_, device) ? outputs_[device].stats : TSimOutputStats{};
}

std::vector<int16_t> TSimWaveAudio::Played(int device) const {
    std::lock_guard<std::mutex> lock(m_);
    return Has(outputs_, device) ? outputs_[device].played : std::vector<int16_t>{};
}

std::vector<TSimGap> TSimWaveAudio::Gaps(int device) const {
    std::lock_guard<std::mutex> lock(m_);
    if (!Has(outputs_, device)) return {};
    std::vector<TSimGap> gaps = outputs_[device].gaps;
    const OutDev& d = outputs_[device];
    // A gap still running is added to the copy only, as far as it was counted at the last update;
    // the device's own record is written when CloseGap ends the gap.
    if (d.inGap) gaps.push_back({d.stats.FramesPlayed, static_cast<int64_t>(d.gapFrames)});
    return gaps;
}

int TSimWaveAudio::InputDeviceCount() {
    std::lock_guard<std::mutex> lock(m_);
    return static_cast<int>(inputs_.size());
}

int32_t TSimWaveAudio::InputDeviceName(int device, std::string& name) {
    std::lock_guard<std::mutex> lock(m_);
    return NameOf(inputs_, device, name);
}

int TSimWaveAudio::OutputDeviceCount() {
    std::lock_guard<std::mutex> lock(m_);
    return static_cast<int>(outputs_.size());
}

int32_t TSimWaveAudio::OutputDeviceName(int device, std::string& name) {
    std::lock_guard<std::mutex> lock(m_);
    return NameOf(outputs_, device, name);
}

int32_t TSimWaveAudio::OpenInput(std::unique_ptr<TWaveIn>& handle, int device,
                                 const TWaveFormat& format, TWaveCallback callback,
                                 void* instance) {
    {
        std::lock_guard<std::mutex> lock(m_);
        if (const int32_t r = RefuseOpen(inputs_, device, format); r != WaveOk) return r;
        InDev& d = inputs_[device];
        d.open = true;
        d.started = false;
        d.failed = false;
        d.callback = callback;
        d.instance = instance;
        // The real rate of the simulated card: 24000 at -50 ppm captures 23998.8 frames per
        // second.
        d.rate = format.SamplesPerSec * (1.0 + d.config.RatePpm * 1e-6);
        d.queue.clear();
        // A value of -1 means that no buffer is being filled; in lostFrom it means that no loss is
        // being counted.
        d.headStart = -1;
        d.lostFrom = -1;
        d.stats.IsOpen = true;
        d.stats.Started = false;
        d.stats.Failed = false;
        ++d.stats.Opens;
    }
    handle = std::make_unique<SimIn>(*this, device);
    // Called on the opening thread with m_ released and the handle already set, so the owner may
    // use the handle from within this notice.
    if (callback != nullptr) callback(instance, TWaveNotice::Open, nullptr, WaveOk);
    return WaveOk;
}

int32_t TSimWaveAudio::OpenOutput(std::unique_ptr<TWaveOut>& handle, int device,
                                  const TWaveFormat& format, TWaveCallback callback,
                                  void* instance) {
    {
        std::lock_guard<std::mutex> lock(m_);
        // The mapper stands for the first output. With no outputs the number stays as it is and
        // RefuseOpen answers WaveBadDeviceId.
        if (device == WaveMapper && !outputs_.empty()) device = 0;
        if (const int32_t r = RefuseOpen(outputs_, device, format); r != WaveOk) return r;
        OutDev& d = outputs_[device];
        int factor = 1;
        // An OnlyRate of 0 takes any accepted format. With 48000, a 24000 stream is opened with
        // factor 2 and each of its frames becomes two, while a rate that is neither equal nor
        // exactly half is refused.
        if (d.config.OnlyRate != 0 && d.config.OnlyRate != format.SamplesPerSec) {
            if (d.config.OnlyRate != 2 * format.SamplesPerSec) return WaveBadFormat;
            factor = 2;
        }
        d.open = true;
        d.paused = false;  // a wave output plays as soon as it is written to, until paused
        d.failed = false;
        d.callback = callback;
        d.instance = instance;
        d.factor = factor;
        d.stats.PlayRate = format.SamplesPerSec * factor;
        d.rate = d.stats.PlayRate * (1.0 + d.config.RatePpm * 1e-6);
        d.queue.clear();
        d.consumed = 0.0;
        d.inGap = false;
        d.gapFrames = 0.0;
        // Playing time counts from the open; otherwise the time since the device's last update
        // would be charged to the first buffer.
        d.lastNs = now_;
        d.upsampler.Reset();
        d.stats.IsOpen = true;
        d.stats.Paused = false;
        d.stats.Failed = false;
        d.stats.Upsampling = factor == 2;
        // Marks that nothing has played yet, which keeps UpdateOutput from counting the silence
        // before the first buffer as a gap. The played samples, the gaps and the running totals
        // are not cleared, so they add up over all opens of the device.
        d.stats.FirstPlayNs = -1;
        ++d.stats.Opens;
    }
    handle = std::make_unique<SimOut>(*this, device);
    if (callback != nullptr) callback(instance, TWaveNotice::Open, nullptr, WaveOk);
    return WaveOk;
}

// Sleeps in virtual time. The entry is on this thread's stack, and the layer holds a pointer to it
// until Run sets woken. A negative time counts as 0, which still waits for the clock thread to
// make a step.
void TSimWaveAudio::SleepMs(int ms) {
    std::unique_lock<std::mutex> lock(m_);
    if (shutdown_) return;
    Sleeper sleeper{now_ + static_cast<int64_t>(std::max(ms, 0)) * 1'000'000};
    sleepers_.push_back(&sleeper);
    // AdvanceTo takes this count back at the deadline, not this thread when it wakes. Otherwise
    // the clock could run on as if the thread were still asleep before it had been scheduled.
    ++idle_;
    WakeDriverLocked();
    timeCv_.wait(lock, [&] { return sleeper.woken; });
}

int TSimWaveAudio::WaitForAny(std::initializer_list<TEvent*> events, int timeoutMs) {
    // An event that is already set does not make the waiter idle: the clock must not move for a
    // wait that returns at once.
    if (const int r = TEvent::WaitForAny(events, 0); r != TEvent::TimedOut || timeoutMs == 0)
        return r;
    {
        std::lock_guard<std::mutex> lock(m_);
        ++idle_;
    }
    WakeDriver();
    const int r = TEvent::WaitForAny(events, timeoutMs);
    {
        std::lock_guard<std::mutex> lock(m_);
        --idle_;
    }
    return r;
}

// --- the clock --------------------------------------------------------------------------------

void TSimWaveAudio::WakeDriver() {
    std::lock_guard<std::mutex> lock(m_);
    WakeDriverLocked();
}

// The caller holds m_, which guards everything read here; WakeDriver is the form for callers that
// do not.
void TSimWaveAudio::WakeDriverLocked() {
    // Only a driver that waits for a change, or for a lock step that has now come, needs the
    // signal: a wake-up for nothing costs two context switches per block.
    const bool wake = driverWait_ == DriverWait::ForChange ||
                      (driverWait_ == DriverWait::ForLockStep &&
                       delivered_ < options_.LockStepBuffers && idle_ > 0) ||
                      !deferred_.empty() || shutdown_;
    if (wake) cv_.notify_one();
}

// Must be called without m_: a callback that queues its buffer again locks the mutex itself. The
// notices hold copies of callback and instance, so they do not depend on the device's state at the
// time of the call.
void TSimWaveAudio::Deliver(const std::vector<Notice>& notices) {
    for (const Notice& n : notices) {
        if (n.callback != nullptr) n.callback(n.instance, n.notice, n.header, n.code);
    }
}

// Frames are counted from virtual time zero, not from the open or the start, so the index keeps
// running while an input is stopped and a loss shows as a jump in the signal. At 24000 frames per
// second, 1.5 ms is frame 36; a frame still under way is not counted.
int64_t TSimWaveAudio::FrameAt(const InDev& d, int64_t ns) const {
    return static_cast<int64_t>(std::floor(static_cast<double>(ns) * d.rate / NsPerSecond));
}

// Starts filling the front buffer at the current frame, unless one is being filled already. Frames
// that passed with no buffer to take them are added to FramesLost: if the queue ran dry at frame
// 2400 and a buffer arrives at 2520, 120 are lost.
void TSimWaveAudio::BeginHeadIfStarted(InDev& d) {
    if (!d.started || d.queue.empty() || d.headStart >= 0) return;
    const int64_t frame = FrameAt(d, now_);
    if (d.lostFrom >= 0) d.stats.FramesLost += frame - d.lostFrom;
    d.lostFrom = -1;
    d.headStart = frame;
}

int64_t TSimWaveAudio::NextEventNs() const {
    int64_t next = Never;
    if (!deferred_.empty()) next = now_;
    for (const InDev& d : inputs_) {
        if (!d.open || !d.started || d.failed || d.queue.empty() || d.headStart < 0) continue;
        // A frame is 4 bytes, two 16-bit samples, so a buffer of 1920 bytes holds 480 frames, or
        // 20 ms at 24000.
        const int64_t end = d.headStart + d.queue.front()->BufferLength / 4;
        // Rounded up so that FrameAt has really reached the end at this time. Frame 1 at 24000
        // ends at 41666.67 ns: at 41667 it is complete, while at 41666 AdvanceTo would find
        // nothing to deliver.
        const auto at =
            static_cast<int64_t>(std::ceil(static_cast<double>(end) * NsPerSecond / d.rate));
        next = std::min(next, std::max(at, now_));
    }
    for (const OutDev& d : outputs_) {
        // The devices passed over here are those UpdateOutput would not play, plus those with an
        // empty queue: a gap needs no event of its own, as the next update measures it whole.
        if (!d.open || d.paused || d.stalled || d.failed || d.queue.empty()) continue;
        const double frames = static_cast<double>(d.queue.front()->BufferLength / 4 * d.factor);
        const double left = std::max(frames - d.consumed, 0.0);
        const auto at = d.lastNs + static_cast<int64_t>(std::ceil(left * NsPerSecond / d.rate));
        next = std::min(next, std::max(at, now_));
    }
    for (const Sleeper* s : sleepers_) next = std::min(next, std::max(s->deadline, now_));
    return next;
}

// Turns the running gap into a record placed at the frames played so far, so it has to be called
// before the next buffer is added to that count. An output left empty for 2.5 ms at 48000 records
// 120 frames; less than half a frame is dropped.
void TSimWaveAudio::CloseGap(OutDev& d) {
    if (!d.inGap) return;
    const auto frames = static_cast<int64_t>(std::llround(d.gapFrames));
    if (frames > 0) {
        d.gaps.push_back({d.stats.FramesPlayed, frames});
        ++d.stats.Gaps;
        d.stats.GapFrames += frames;
    }
    d.inGap = false;
    d.gapFrames = 0.0;
}

// Brings an output from lastNs to ns, with m_ held. Each operation that changes how the device
// plays calls it first or sets lastNs itself, so that one interval is never played under two
// states.
void TSimWaveAudio::UpdateOutput(OutDev& d, int64_t ns, std::vector<Notice>& notices) {
    if (!d.open || d.paused || d.stalled || d.failed) {
        d.lastNs = ns;
        return;
    }
    double frames = static_cast<double>(ns - d.lastNs) * d.rate / NsPerSecond;
    d.lastNs = ns;
    // One interval may finish several buffers. With 1000 frames elapsed and a fresh 480-frame
    // buffer at factor 2, the buffer takes 960 and is done; the other 40 go to the next buffer or,
    // if there is none, begin a gap.
    while (frames > 0.0) {
        if (d.queue.empty()) {
            // Running with nothing to play: silence the listener hears.
            if (d.stats.FirstPlayNs >= 0) {
                d.inGap = true;
                d.gapFrames += frames;
            }
            return;
        }
        CloseGap(d);
        TWaveHeader* h = d.queue.front();
        const int sourceFrames = static_cast<int>(h->BufferLength / 4);
        const double total = static_cast<double>(sourceFrames * d.factor);
        if (d.stats.FirstPlayNs < 0) d.stats.FirstPlayNs = ns;
        const double take = std::min(frames, total - d.consumed);
        d.consumed += take;
        frames -= take;
        // Rounding of the event times: a buffer within a millionth of a frame of its end has
        // played.
        if (d.consumed < total - 1e-6) return;
        const auto* source = reinterpret_cast<const int16_t*>(h->Data);
        const size_t at = d.played.size();
        // The samples are added whole when the buffer ends, and consumed alone tracks a partly
        // played one. A doubled buffer of 480 frames adds 1920 values. The position is kept as an
        // index because resizing may move the storage.
        d.played.resize(at + static_cast<size_t>(2 * sourceFrames * d.factor));
        if (d.factor == 2) {
            d.upsampler.Process(source, sourceFrames, d.played.data() + at);
        } else {
            std::memcpy(d.played.data() + at, source, static_cast<size_t>(4 * sourceFrames));
        }
        d.stats.FramesPlayed += sourceFrames * d.factor;
        ++d.stats.BuffersPlayed;
        d.queue.pop_front();
        d.consumed = 0.0;
        // Only after the copy: once the header reads as done, its owner may refill the data.
        MarkDone(*h);
        notices.push_back({d.callback, d.instance, TWaveNotice::Done, h, WaveOk});
        // Drops what rounding leaves over, which would otherwise open a gap or touch the next
        // buffer.
        if (frames < 1e-6) frames = 0.0;
    }
}

// Moves virtual time to ns, never backwards, and carries out all that is due by then, with m_
// held. Notices and woken sleepers are only collected; Run acts on them afterwards.
void TSimWaveAudio::AdvanceTo(int64_t ns, std::vector<Notice>& notices,
                              std::vector<Sleeper*>& wake) {
    if (ns < now_) ns = now_;
    for (OutDev& d : outputs_) UpdateOutput(d, ns, notices);
    now_ = ns;
    for (InDev& d : inputs_) {
        if (!d.open || !d.started || d.failed) continue;
        const int64_t frameNow = FrameAt(d, ns);
        while (!d.queue.empty() && d.headStart >= 0) {
            TWaveHeader* h = d.queue.front();
            const int frames = static_cast<int>(h->BufferLength / 4);
            // A buffer is delivered only when its last frame has passed: one begun at frame 100
            // with 480 frames waits for frame 580.
            if (d.headStart + frames > frameNow) break;
            auto* data = reinterpret_cast<int16_t*>(h->Data);
            if (d.config.Signal) {
                // Runs with m_ held, so a signal must not call the layer.
                d.config.Signal->Fill(d.headStart, data, frames);
            } else {
                std::memset(data, 0, h->BufferLength);
            }
            h->BytesRecorded.store(h->BufferLength, std::memory_order_relaxed);
            MarkDone(*h);
            d.queue.pop_front();
            ++d.stats.BuffersFilled;
            // Counts buffers handed to the owner until InAddBuffer takes them back; LockStep holds
            // the clock when too many are out.
            ++delivered_;
            d.headStart += frames;
            notices.push_back({d.callback, d.instance, TWaveNotice::Data, h, WaveOk});
        }
        // The queue ran dry: from this frame on the input is losing samples, which
        // BeginHeadIfStarted or InStop will count.
        if (d.queue.empty() && d.headStart >= 0) {
            d.lostFrom = d.headStart;
            d.headStart = -1;
        }
    }
    for (auto it = sleepers_.begin(); it != sleepers_.end();) {
        if ((*it)->deadline <= ns) {
            wake.push_back(*it);
            --idle_;  // the sleeper is busy again from this instant
            it = sleepers_.erase(it);
        } else {
            ++it;
        }
    }
    // Put behind the buffers of this step, so an owner hears of a failure after the data that was
    // complete before it.
    for (const Notice& n : deferred_) notices.push_back(n);
    deferred_.clear();
}

// Each pass chooses the next time, waits if the clock mode asks for it, then advances and
// delivers. After any wait it starts over, because the queues, the mode or the speed may have
// changed meanwhile.
void TSimWaveAudio::Run() {
    std::unique_lock<std::mutex> lock(m_);
    while (!shutdown_) {
        int64_t next = NextEventNs();
        const auto wallNow = std::chrono::steady_clock::now();
        if (options_.Clock == TClock::Manual) {
            if (now_ >= manualTarget_ && deferred_.empty()) {
                if (!manualReached_) {
                    manualReached_ = true;
                    timeCv_.notify_all();
                }
                driverWait_ = DriverWait::ForChange;
                cv_.wait(lock);
                driverWait_ = DriverWait::None;
                continue;
            }
            // Stops at each event on the way, so each notice is given at its own virtual time:
            // with a target of 50 ms and events at 20 and 40, the clock makes three steps.
            next = std::min(next, std::max(manualTarget_, now_));
        } else {
            if (next == Never) {
                if (options_.Clock != TClock::FreeRun) {
                    driverWait_ = DriverWait::ForChange;
                    cv_.wait(lock);
                    driverWait_ = DriverWait::None;
                    continue;
                }
                // A free-running clock goes on in steps of 1 ms even when nothing is due.
                next = now_ + 1'000'000;
            }
            // In lock step, time moves on only while the owner holds fewer than LockStepBuffers
            // filled buffers and some thread is idle. Work due at the present instant is exempt,
            // since it does not move the clock.
            if (next > now_ && options_.Clock == TClock::LockStep &&
                !(delivered_ < options_.LockStepBuffers && idle_ > 0)) {
                // Set once per hold-up and cleared only when a step is made, so wake-ups in
                // between do not lengthen the patience. When it runs out, the step is made anyway.
                if (!blockedSince_) blockedSince_ = wallNow;
                const auto giveUp = *blockedSince_ + std::chrono::milliseconds(options_.PatienceMs);
                if (wallNow < giveUp) {
                    driverWait_ = DriverWait::ForLockStep;
                    cv_.wait_until(lock, giveUp);
                    driverWait_ = DriverWait::None;
                    continue;
                }
            }
            if (next > now_) {
                // The wall time before which this step may not happen: at speed 10, an event 20 ms
                // past the virtual anchor has to wait 2 ms past the wall anchor.
                const auto wallAllowed =
                    anchorWall_ + std::chrono::nanoseconds(static_cast<int64_t>(
                                      static_cast<double>(next - anchorVirtual_) / options_.Speed));
                if (wallNow < wallAllowed) {
                    cv_.wait_until(lock, wallAllowed);
                    continue;
                }
                // A step that comes 50 ms late becomes the new reference, so the following events
                // keep their spacing; one that is 5 ms late leaves the anchor alone and the lag is
                // made up.
                if (wallNow - wallAllowed > CatchUpLimit) {
                    anchorWall_ = wallNow;
                    anchorVirtual_ = next;
                }
            }
        }
        blockedSince_.reset();
        std::vector<Notice> notices;
        std::vector<Sleeper*> wake;
        AdvanceTo(next, notices, wake);
        if (!notices.empty()) {
            // Tells a closing thread that callbacks are running while m_ is free;
            // WaitForDeliveryLocked waits for it to clear.
            delivering_ = true;
            lock.unlock();
            Deliver(notices);
            lock.lock();
            delivering_ = false;
            deliveredCv_.notify_all();
        }
        // A sleeper wakes to a world in which everything due by its deadline has been told.
        for (Sleeper* s : wake) s->woken = true;
        timeCv_.notify_all();
    }
}

// --- handle operations ------------------------------------------------------------------------

int32_t TSimWaveAudio::PrepareHeader(const TSimFaults& faults, TWaveHeader& h) {
    if (faults.Prepare != WaveOk) return faults.Prepare;
    // Later code divides the length by 4 and needs whole frames, and at least one of them.
    if (h.Data == nullptr || h.BufferLength == 0 || h.BufferLength % 4 != 0)
        return WaveInvalidParam;
    // Replaces all the flags, so a Done left from earlier use is gone and InAddBuffer will not
    // count the buffer as one given back.
    h.Flags.store(WaveHeaderPrepared, std::memory_order_release);
    return WaveOk;
}

// No value means that the header may be queued. A value is the call's final answer, and that can
// be WaveOk for a header already in the queue, which must not enter it twice.
std::optional<int32_t> TSimWaveAudio::RefuseQueueing(bool failed, TSimFaults& faults,
                                                     uint32_t flags) {
    if (failed) return WaveNoDriver;
    if (faults.AddBuffer != WaveOk) {
        // With AddBufferAfter at 2, two calls get past the fault and the third fails, as do those
        // after it.
        if (faults.AddBufferAfter <= 0) return faults.AddBuffer;
        --faults.AddBufferAfter;
    }
    if ((flags & WaveHeaderPrepared) == 0) return WaveUnprepared;
    if ((flags & WaveHeaderInQueue) != 0) return WaveOk;  // queued already: nothing to do
    return std::nullopt;
}

// Both flags change in one store, so no reader sees the header as neither queued nor done. The
// release order makes the samples and BytesRecorded written before it visible to a reader that
// loads the flags with acquire.
void TSimWaveAudio::MarkDone(TWaveHeader& h) {
    h.Flags.store((h.Flags.load(std::memory_order_relaxed) & ~WaveHeaderInQueue) | WaveHeaderDone,
                  std::memory_order_release);
}

// Hands the buffers back in the order they were queued, with WaveOk. Input buffers returned this
// way still have the BytesRecorded of 0 set by InAddBuffer, which tells them from filled ones.
void TSimWaveAudio::ReturnQueue(std::deque<TWaveHeader*>& queue, TWaveCallback callback,
                                void* instance, TWaveNotice notice, std::vector<Notice>& notices) {
    for (TWaveHeader* h : queue) {
        MarkDone(*h);
        notices.push_back({callback, instance, notice, h, WaveOk});
    }
    queue.clear();
}

// Clears the device's callback through the reference and returns a copy, which Closed needs for
// the final notice.
TSimWaveAudio::Detached TSimWaveAudio::DetachLocked(TWaveCallback& callback, void* instance) {
    const Detached detached{callback, instance};
    callback = nullptr;
    // A failure notice not yet delivered belongs to this open only.
    std::erase_if(deferred_, [&](const Notice& n) {
        return n.instance == detached.instance && n.callback == detached.callback;
    });
    return detached;
}

void TSimWaveAudio::WaitForDeliveryLocked(std::unique_lock<std::mutex>& lock) {
    // The clock's own thread closes nothing (its callbacks only count and signal); waiting there
    // would never end.
    if (std::this_thread::get_id() == thread_.get_id()) return;
    // The batch being delivered may hold this owner's callback and instance, which the owner is
    // free to destroy once Close returns. The wait releases m_, which the clock thread needs to
    // finish the batch.
    deliveredCv_.wait(lock, [this] { return !delivering_; });
}

// Called with m_ released, as WakeDriver locks it. It runs after the wait for the clock's
// deliveries, so the Close notice follows them.
void TSimWaveAudio::Closed(const Detached& detached) {
    WakeDriver();
    if (detached.callback != nullptr)
        detached.callback(detached.instance, TWaveNotice::Close, nullptr, WaveOk);
}

int32_t TSimWaveAudio::InPrepare(int device, TWaveHeader& h) {
    // No range check is needed in the handle operations: a handle is made only after RefuseOpen
    // has accepted its number.
    std::lock_guard<std::mutex> lock(m_);
    return PrepareHeader(inputs_[device].faults, h);
}

// The device number is not used, as the header's own flags tell whether it is queued; this lets
// inputs and outputs share the operation.
int32_t TSimWaveAudio::Unprepare(int, TWaveHeader& h) {
    std::lock_guard<std::mutex> lock(m_);
    const uint32_t flags = h.Flags.load(std::memory_order_acquire);
    if ((flags & WaveHeaderInQueue) != 0) return WaveStillPlaying;
    h.Flags.store(flags & ~WaveHeaderPrepared, std::memory_order_release);
    return WaveOk;
}

int32_t TSimWaveAudio::InAddBuffer(int device, TWaveHeader& h) {
    {
        std::lock_guard<std::mutex> lock(m_);
        InDev& d = inputs_[device];
        const uint32_t flags = h.Flags.load(std::memory_order_acquire);
        if (const auto refused = RefuseQueueing(d.failed, d.faults, flags)) return *refused;
        // A buffer coming back lets the lock step move on. The count is tested because InReset
        // sets it to 0 while the buffers it returned still carry the Done flag.
        if ((flags & WaveHeaderDone) != 0 && delivered_ > 0) --delivered_;
        h.Flags.store((flags & ~WaveHeaderDone) | WaveHeaderInQueue, std::memory_order_release);
        h.BytesRecorded.store(0, std::memory_order_relaxed);
        d.queue.push_back(&h);
        BeginHeadIfStarted(d);
    }
    WakeDriver();
    return WaveOk;
}

int32_t TSimWaveAudio::InStart(int device) {
    {
        std::lock_guard<std::mutex> lock(m_);
        InDev& d = inputs_[device];
        if (d.failed) return WaveNoDriver;
        if (!d.started) {
            d.started = true;
            d.stats.Started = true;
            ++d.stats.Starts;
            // Loss is counted from the start itself. With a buffer waiting, BeginHeadIfStarted
            // ends the count at once with 0 lost; without one it runs until the first buffer
            // arrives.
            d.lostFrom = FrameAt(d, now_);
            d.headStart = -1;
            BeginHeadIfStarted(d);
        }
    }
    WakeDriver();
    return WaveOk;
}

// Queued buffers stay queued, and none are returned; only Reset does that.
int32_t TSimWaveAudio::InStop(int device) {
    {
        std::lock_guard<std::mutex> lock(m_);
        InDev& d = inputs_[device];
        if (d.failed) return WaveNoDriver;
        if (d.started) {
            if (d.lostFrom >= 0) d.stats.FramesLost += FrameAt(d, now_) - d.lostFrom;
            d.started = false;
            d.stats.Started = false;
            ++d.stats.Stops;
            d.headStart = -1;  // a partly filled buffer is filled anew after the next start
            d.lostFrom = -1;
        }
    }
    WakeDriver();
    return WaveOk;
}

// Stops the input and returns its buffers on the calling thread. It also works on a failed device,
// where Stop answers WaveNoDriver, so an owner can always get its buffers back.
int32_t TSimWaveAudio::InReset(int device) {
    std::vector<Notice> notices;
    {
        std::lock_guard<std::mutex> lock(m_);
        InDev& d = inputs_[device];
        d.started = false;
        d.stats.Started = false;
        d.headStart = -1;
        d.lostFrom = -1;
        ReturnQueue(d.queue, d.callback, d.instance, TWaveNotice::Data, notices);
        delivered_ = 0;
    }
    WakeDriver();
    Deliver(notices);
    return WaveOk;
}

int32_t TSimWaveAudio::InClose(int device) {
    Detached detached;
    {
        std::unique_lock<std::mutex> lock(m_);
        InDev& d = inputs_[device];
        if (!d.queue.empty()) return WaveStillPlaying;
        d.open = false;
        d.started = false;
        d.stats.IsOpen = false;
        d.stats.Started = false;
        ++d.stats.Closes;
        delivered_ = 0;
        detached = DetachLocked(d.callback, d.instance);
        WaitForDeliveryLocked(lock);
    }
    Closed(detached);
    return WaveOk;
}

int32_t TSimWaveAudio::OutPrepare(int device, TWaveHeader& h) {
    std::lock_guard<std::mutex> lock(m_);
    return PrepareHeader(outputs_[device].faults, h);
}

int32_t TSimWaveAudio::OutWrite(int device, TWaveHeader& h) {
    std::vector<Notice> notices;
    {
        std::lock_guard<std::mutex> lock(m_);
        OutDev& d = outputs_[device];
        const uint32_t flags = h.Flags.load(std::memory_order_acquire);
        if (const auto refused = RefuseQueueing(d.failed, d.faults, flags)) return *refused;
        // The time before this write belongs to the old queue. Without this step, a buffer of 20
        // ms written to an output empty for 10 ms would count as half played already.
        UpdateOutput(d, now_, notices);
        h.Flags.store((flags & ~WaveHeaderDone) | WaveHeaderInQueue, std::memory_order_release);
        d.queue.push_back(&h);
    }
    WakeDriver();
    Deliver(notices);
    return WaveOk;
}

int32_t TSimWaveAudio::OutPause(int device) {
    std::vector<Notice> notices;
    {
        std::lock_guard<std::mutex> lock(m_);
        OutDev& d = outputs_[device];
        if (d.failed) return WaveNoDriver;
        UpdateOutput(d, now_, notices);
        // Ends the gap here, so the silence of a pause is not counted as one. A partly played
        // buffer keeps its position and goes on from there after Restart.
        CloseGap(d);
        if (!d.paused) ++d.stats.Pauses;
        d.paused = true;
        d.stats.Paused = true;
    }
    WakeDriver();
    Deliver(notices);
    return WaveOk;
}

int32_t TSimWaveAudio::OutRestart(int device) {
    {
        std::lock_guard<std::mutex> lock(m_);
        OutDev& d = outputs_[device];
        if (d.failed) return WaveNoDriver;
        if (d.paused) ++d.stats.Restarts;
        d.paused = false;
        d.stats.Paused = false;
        // Skips the time spent paused, which would otherwise be played in one go at the next
        // update.
        d.lastNs = now_;
    }
    WakeDriver();
    return WaveOk;
}

int32_t TSimWaveAudio::OutReset(int device) {
    std::vector<Notice> notices;
    {
        std::lock_guard<std::mutex> lock(m_);
        OutDev& d = outputs_[device];
        // Buffers that ended by now still count as played. The rest come back unplayed, and one
        // cut off in the middle adds nothing to the played samples. The paused state is left as it
        // was.
        UpdateOutput(d, now_, notices);
        CloseGap(d);
        ReturnQueue(d.queue, d.callback, d.instance, TWaveNotice::Done, notices);
        d.consumed = 0.0;
    }
    WakeDriver();
    Deliver(notices);
    return WaveOk;
}

int32_t TSimWaveAudio::OutClose(int device) {
    Detached detached;
    {
        std::unique_lock<std::mutex> lock(m_);
        OutDev& d = outputs_[device];
        if (!d.queue.empty()) return WaveStillPlaying;
        CloseGap(d);
        d.open = false;
        d.stats.IsOpen = false;
        ++d.stats.Closes;
        // Detaching comes before the wait, since the wait lets go of m_: notices made from then on
        // find no callback to call.
        detached = DetachLocked(d.callback, d.instance);
        WaitForDeliveryLocked(lock);
    }
    Closed(detached);
    return WaveOk;
}
