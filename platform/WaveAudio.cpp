/*
 * Supplies what the wave backends share: result texts, a format check, wall-clock waiting, a time
 * limit for blocking calls and a rate doubler. A backend checks a format before it opens a device,
 * and puts calls that may hang through RunBounded, whose helper thread and caller settle under one
 * mutex who cleans up. TUpsampler2 builds its kernel once, then keeps the last 32 input frames
 * between calls, so a stream may be fed in blocks of any size.
 */
#include "platform/WaveAudio.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <thread>

const TWaveGuid WavePcmSubFormat = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::string WaveErrorText(int32_t code) {
    switch (code) {
        case WaveOk:
            return "The command completed successfully.";
        case WaveError:
            return "An unspecified error has occurred in the sound system.";
        case WaveBadDeviceId:
            return "The specified sound device number is out of range.";
        case WaveNotEnabled:
            return "The sound driver failed to enable.";
        case WaveAllocated:
            return "The specified sound device is already in use.";
        case WaveInvalidHandle:
            return "The specified sound device handle is invalid.";
        case WaveNoDriver:
            return "There is no sound driver for this device, or the device has gone away.";
        case WaveNoMemory:
            return "There is not enough memory available for this task.";
        case WaveNotSupported:
            return "The sound device does not support this function.";
        case WaveInvalidFlag:
            return "An invalid flag was passed to a sound function.";
        case WaveInvalidParam:
            return "An invalid parameter was passed to a sound function.";
        case WaveBadFormat:
            return "The sound device does not support this wave format.";
        case WaveStillPlaying:
            return "Buffers are still queued on the sound device.";
        case WaveUnprepared:
            return "The wave header was not prepared.";
        default:
            // A code without a text keeps its number: 9 gives "Unknown sound system error 9."
            return "Unknown sound system error " + std::to_string(code) + ".";
    }
}

// All fields must agree, since the stream code moves frames as 4-byte units. At 24000 frames per
// second AvgBytesPerSec must be 96000; a mask of 0x3 passes, 0x7 has three speakers and fails.
int32_t CheckWaveFormat(const TWaveFormat& f) {
    const bool ok = f.FormatTag == WaveFormatExtensibleTag && f.SubFormat == WavePcmSubFormat &&
                    f.Channels == 2 && f.BitsPerSample == 16 && f.ValidBitsPerSample == 16 &&
                    (f.ChannelMask == 0 || std::popcount(f.ChannelMask) == 2) &&
                    f.BlockAlign == 4 && f.AvgBytesPerSec == 4u * f.SamplesPerSec &&
                    f.ExtraSize >= WaveFormatExtensibleExtra && f.SamplesPerSec >= 8000 &&
                    f.SamplesPerSec <= 384000;
    return ok ? WaveOk : WaveBadFormat;
}

void TWaveAudio::SleepMs(int ms) {
    // Zero or a negative time returns at once.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int TWaveAudio::WaitForAny(std::initializer_list<TEvent*> events, int timeoutMs) {
    return TEvent::WaitForAny(events, timeoutMs);
}

bool RunBounded(int limitMs, std::function<void()> call, std::function<void()> late,
                std::shared_ptr<std::atomic<int>> stuck) {
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false, abandoned = false;
    };
    // Shared with the detached helper, which may still lock the mutex after the caller has
    // returned.
    auto shared = std::make_shared<Shared>();
    std::thread([shared, call = std::move(call), late = std::move(late), stuck] {
        call();
        bool abandoned;
        {
            // Setting `done` and reading `abandoned` in one locked step leaves no gap: either the
            // caller sees the call as finished, or the helper sees it was given up and runs
            // `late`, never both.
            std::lock_guard<std::mutex> lock(shared->m);
            shared->done = true;
            abandoned = shared->abandoned;
        }
        shared->cv.notify_one();
        if (!abandoned) return;
        if (late) late();
        // Lowered last, so a count of zero means the clean-up in `late` has ended too.
        if (stuck) stuck->fetch_sub(1, std::memory_order_acq_rel);
    }).detach();
    std::unique_lock<std::mutex> lock(shared->m);
    // The predicate is tested before waiting and again at the time-out, so a call that finishes
    // first or just in time still counts. With a limit of 100 ms, a call taking 150 ms yields
    // false at about 100 and `late` runs at about 150.
    if (shared->cv.wait_for(lock, std::chrono::milliseconds(limitMs),
                            [&shared] { return shared->done; })) {
        return true;
    }
    // Raised under the lock, so the helper, which looks at `abandoned` under it, lowers the
    // count only after this.
    shared->abandoned = true;
    if (stuck) stuck->fetch_add(1, std::memory_order_acq_rel);
    return false;
}

TUpsampler2::TUpsampler2() {
    // Half-band low-pass at a quarter of the doubled rate, Blackman window. The middle tap is
    // the only odd one that is not zero, so odd outputs are the input frames themselves (delayed
    // 15 frames) and even outputs are interpolated between them.
    constexpr int mid = Taps / 2;
    for (int n = 0; n < Taps; ++n) {
        const double t = n - mid;
        // The centre tap takes the limit value 1; the formula would divide 0 by 0 there.
        const double sinc =
            t == 0 ? 1.0 : std::sin(std::numbers::pi * 0.5 * t) / (std::numbers::pi * 0.5 * t);
        // The window rises from about 0 at n = 0 to 1 at n = 31 and falls back by n = 62.
        const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * n / (Taps - 1)) +
                         0.08 * std::cos(4 * std::numbers::pi * n / (Taps - 1));
        kernel_[n] = static_cast<float>(sinc * w);
    }
    // Each output phase sums half the taps: scale each to unity gain at DC.
    double even = 0.0, odd = 0.0;
    // Summed separately because each output sample uses only one of the two sets; a common scale
    // could leave even and odd outputs at slightly different levels.
    for (int n = 0; n < Taps; ++n) (n % 2 == 0 ? even : odd) += kernel_[n];
    for (int n = 0; n < Taps; ++n)
        kernel_[n] = static_cast<float>(kernel_[n] / (n % 2 == 0 ? even : odd));
    Reset();
}

// Clears only the past input, not the kernel, so the next output starts from silence.
void TUpsampler2::Reset() { history_.fill(0.0f); }

// Each input frame yields four samples: f = 1 writes out[4] to out[7]. Working in place would
// overwrite input not yet read.
void TUpsampler2::Process(const int16_t* in, int frames, int16_t* out) {
    auto clip = [](float v) -> int16_t {
        const float r = std::nearbyint(v);
        // Clamped before the cast, as converting a float outside the int16_t range is undefined.
        // The filter can overshoot on full-scale input.
        return static_cast<int16_t>(r > 32767.0f ? 32767.0f : (r < -32768.0f ? -32768.0f : r));
    };
    for (int f = 0; f < frames; ++f) {
        // Shift the new frame in: 32 frames of history, at 24000 frames per second.
        for (int k = 0; k < 2 * History - 2; ++k) history_[k] = history_[k + 2];
        history_[2 * History - 2] = in[2 * f];
        history_[2 * History - 1] = in[2 * f + 1];
        // Output 2f: the even taps over x[f - n/2]; output 2f + 1: the odd taps over
        // x[f - (n - 1)/2]. history_[2 (History - 1 - d)] holds x[f - d].
        for (int phase = 0; phase < 2; ++phase) {
            float l = 0.0f, r = 0.0f;
            for (int n = phase; n < Taps; n += 2) {
                const int d = (n - phase) / 2;
                // The newest frame (d = 0) is at 62 and the oldest (d = 31) at 0; the middle tap,
                // n = 31, has d = 15 and reads index 32.
                const int at = 2 * (History - 1 - d);
                l += kernel_[n] * history_[at];
                r += kernel_[n] * history_[at + 1];
            }
            out[4 * f + 2 * phase] = clip(l);
            out[4 * f + 2 * phase + 1] = clip(r);
        }
    }
}
