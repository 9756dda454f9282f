// The input processing thread: its body, the output loop and the file pacing.
#include <unistd.h>

#include <algorithm>
#include <future>

#include "display/SWF.h"
#include "engine/PlaybackSource.h"
#include "engine/ProcessIn.h"
#include "engine/SoundIO.h"
#include "platform/Messages.h"

void TProcessIn::StartThread(const TInputLinks& links) {
    if (thread_.joinable()) return;
    input_ = std::make_unique<TInputLinks>(links);
    sw_.DataReadyEvent.Reset();
    sw_.InputStopEvent.Reset();
    Terminated = false;
    // The kernel id is published before StartThread returns, so the run start can set the
    // thread's priority at once.
    std::promise<void> running;
    std::future<void> published = running.get_future();
    thread_ = std::thread([this, &running] {
        threadId_ = static_cast<int32_t>(gettid());
        running.set_value();
        Execute();
    });
    published.wait();
}

void TProcessIn::Terminate() {
    Terminated = true;
    sw_.InputStopEvent.Set();
}

void TProcessIn::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

TProcessIn::~TProcessIn() {
    if (thread_.joinable()) {
        Terminate();
        thread_.join();
    }
}

bool TProcessIn::WaitAbandoned() const { return Terminated || input_->Sound.DeviceFailed(); }

void TProcessIn::Nap(int ms) { input_->Sound.Wave().SleepMs(ms); }

void TProcessIn::ReportDeviceFailure() {
    if (failureReported_) return;
    failureReported_ = true;
    TSoundIO& sound = input_->Sound;
    const bool inputFailed = sound.InputFailure != WaveOk;
    const int32_t code = inputFailed ? sound.InputFailure : sound.OutputFailure;
    ShowDeviceError(inputFailed ? "Audio input error" : "Audio output error",
                    sound.Wave().ErrorText(code));
    if (input_->EndRun) input_->EndRun();
}

static_assert(TDecimator::DropFill == TProcessIn::DropAbove);

namespace {
// Filled input buffers that may wait behind the block in hand before the card has begun to
// play; older ones are dropped. Eight are one audio block's worth (21.3 ms).
constexpr int StaleBacklog = 8;
}  // namespace

void TProcessIn::Execute() {
    TSoundIO& sound = input_->Sound;
    // The produced audio of one block, left and right (the same mono signal).
    std::array<int32_t, BlockSize> left{}, right{};
    // Whether the card has begun to play since it was last started: it has handed a buffer back
    // (the queue count fell below what our last write left). Until then what the queue holds is
    // only what has been written, and every block more is latency: the ratio control does not
    // integrate the fill, a backlog of input (from the chain's first blocks, a reopen after an
    // overrun) is stale and dropped beyond StaleBacklog buffers, and once the card has been
    // started no more than TargetFill buffers are queued for it. The card then begins with
    // about seven buffers of recent audio instead of six plus whatever piled up before it played.
    bool playing = false;
    int32_t afterWrite = 0;
    TDecimator& decimator = links_.Decimator;
    decimator.OutputPlaying = false;
    for (;;) {
        // With dongle input the wait also ends now and then for the sound layer's watchdog,
        // which notices a dongle that sends nothing.
        const bool watch = !sw_.InputFromFile;
        const int woken = sound.Wave().WaitForAny({&sw_.InputStopEvent, &sw_.DataReadyEvent},
                                                  watch ? TSoundIO::WatchNapMs : -1);
        if (woken == 0 || Terminated) return;
        if (watch) sound.WatchInput(woken == TEvent::TimedOut);
        if (woken != 1) continue;
        // A device that has gone away ends the run: the owner is asked to stop it, and until it
        // does nothing more is read or written.
        if (sound.DeviceFailed() || failureReported_) {
            ReportDeviceFailure();
            continue;
        }
        const bool fromFile = sw_.InputFromFile;
        if (fromFile && sw_.PlaybackHalted) continue;
        if (fromFile && sdr_.InPending.load(std::memory_order_relaxed) == 0) {
            // Playback resumed with no block in hand (after the end of the file, or a pause
            // that came between two reads): the next block is read here. Only this thread
            // reads the file while a run exists.
            if (!ReadFileBlock(false)) continue;
        }

        while (sdr_.InPending.load(std::memory_order_relaxed) > 0 && !Terminated) {
            if (!fromFile) {
                if (sdr_.InPending.load(std::memory_order_relaxed) >= OverrunAt) {
                    // The queues have overrun: start both devices afresh, losing what was queued.
                    // OpenInput sets InPending to 0; the results are not looked at (a failure
                    // has been reported, and the next overrun tries again).
                    Counts.Overruns += 1;
                    sound.CloseInput();
                    sound.CloseOutput();
                    sound.OpenInput();
                    sound.StartInput();
                    sound.OpenOutput();
                    break;
                }
                int index = 0;
                if (!sound.TakeInputBuffer(index, IBlock.data(), QBlock.data())) break;
                if (!sound.RequeueInput(index)) break;
                if (!sound.OutputOpen) break;  // the block is dropped
            }
            sdr_.InPending.fetch_sub(1, std::memory_order_relaxed);
            Counts.BlocksIn += 1;

            const int32_t queued = sdr_.OutQueued.load(std::memory_order_relaxed);
            if (!sound.OutputStarted) {
                playing = false;
            } else if (!playing && queued < afterWrite) {
                playing = true;
            }
            decimator.OutputPlaying = playing;
            const bool stale = !fromFile && !playing &&
                               (sdr_.InPending.load(std::memory_order_relaxed) > StaleBacklog ||
                                (sound.OutputStarted && queued >= TDecimator::TargetFill));

            if (!fromFile && queued > DropAbove) {
                // Behind: drop the block unprocessed so that the output queue drains.
                Counts.BlocksDropped += 1;
            } else if (stale) {
                // The card has yet to play: the block would only add latency.
                Counts.BlocksDropped += 1;
            } else if (ProcessBlock(IBlock.data(), QBlock.data(), left.data(), right.data())) {
                Counts.BlocksProduced += 1;
                if (input_->Tap != nullptr)
                    input_->Tap->Produced(left.data(), right.data(), BlockSize);
                if (!WriteOutput(left.data(), right.data())) break;
                afterWrite = sdr_.OutQueued.load(std::memory_order_relaxed);
                sdr_.OutFill = afterWrite;
            }

            if (fromFile && !sw_.PlaybackHalted) {
                PaceFile();
                break;  // the next block (if any) has been signalled: the wait returns at once
            }
        }
    }
}

bool TProcessIn::WriteOutput(const int32_t* left, const int32_t* right) {
    TSoundIO& sound = input_->Sound;
    std::copy(left, left + BlockSize, LeftOut.begin());
    std::copy(right, right + BlockSize, RightOut.begin());
    OutputPosition = 0;
    OutputRemainder = BlockSize;
    while (OutputRemainder >= BlockSize) {
        if (WaitAbandoned()) return false;
        int index = 0;
        if (int16_t* buffer = sound.TakeOutputBuffer(index)) {
            // 24-bit scale to 16 bits by an arithmetic shift; left first.
            for (int n = 0; n < BlockSize; ++n) {
                buffer[2 * n] = static_cast<int16_t>(LeftOut[OutputPosition + n] >> 8);
                buffer[2 * n + 1] = static_cast<int16_t>(RightOut[OutputPosition + n] >> 8);
            }
            if (!sound.QueueOutput(index)) return false;
            OutputPosition += BlockSize;
            if (sdr_.OutQueued.load(std::memory_order_relaxed) > RepeatAt) {
                OutputRemainder -= BlockSize;
            } else {
                // Nearly empty: write the same block again rather than let the card run dry.
                OutputPosition -= BlockSize;
                Counts.BlocksRepeated += 1;
            }
        } else if (!sw_.InputFromFile) {
            // No free buffer: hold the input until the card has played the queue down.
            Counts.OutputWaits += 1;
            sound.StopInput();
            while (sdr_.OutQueued.load(std::memory_order_relaxed) > ResumeAt && !WaitAbandoned()) {
                Nap(OverrunNapMs);
            }
            sound.StartInput();
            return false;
        } else {
            OutputRemainder -= BlockSize;  // file input: the block is dropped
            Counts.BlocksDropped += 1;
        }
    }
    return true;
}

void TProcessIn::PaceFile() {
    // The output card sets the pace: the next block once at most five buffers are queued.
    while (sdr_.OutQueued.load(std::memory_order_relaxed) > PaceAt && !WaitAbandoned())
        Nap(PaceNapMs);
    if (WaitAbandoned()) return;
    ReadFileBlock(true);
}

bool TProcessIn::ReadFileBlock(bool signal) {
    TPlaybackSource* reader = input_->PlaybackReader;
    int frames = reader != nullptr ? reader->ReadBlock(IBlock.data(), QBlock.data(), BlockSize) : 0;
    if (frames < BlockSize && sw_.LoopPlayback && reader != nullptr) {
        // Looped: the recording starts again at its first file at once.
        reader->Rewind();
        frames = reader->ReadBlock(IBlock.data(), QBlock.data(), BlockSize);
    }
    if (frames == BlockSize) {
        sdr_.InPending.fetch_add(1, std::memory_order_relaxed);
        if (signal) sw_.DataReadyEvent.Set();
        return true;
    }
    // The end of the recording (or one too short to loop): play the queue out, pause the
    // output, halt, and be ready to play again from the start of its first file.
    // Rewound before the halt is published: whoever sees the halt finds the reader at rest.
    input_->Sound.DrainOutput(&Terminated);
    if (reader != nullptr) reader->Rewind();
    sw_.PlaybackHalted = true;
    return false;
}
