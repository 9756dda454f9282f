#include "engine/RunControl.h"

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Linux has no priority classes: the process class and the thread levels become nice values
// of the threads whose kernel ids we know (the owner's thread and the input thread). Raising
// them needs the right to (CAP_SYS_NICE or RLIMIT_NICE); without it the call fails and the
// run goes on at normal priority. The display thread is reached only through its pthread
// handle, which has no nice value, so its level is recorded but not applied.
constexpr int HighClassNice = -5;
constexpr int HighestThreadNice = -5;

void SetNice(int tid, int nice) {
    if (tid > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

}  // namespace

TRunControl::TRunControl(const TRunLinks& links)
    : links_(links),
      sdr_(links.Chain.SDR),
      sw_(links.Chain.SW),
      main_(links.Chain.Main),
      sound_(links.Sound) {}

TRunControl::~TRunControl() {
    if (Running()) Stop();
}

void TRunControl::StartStopClick() {
    if (main_.KeyBusy) return;
    if (Running()) {
        Stop();
    } else {
        Start();
    }
}

void TRunControl::AfterFatalError() {
    main_.KeyBusy = false;
    if (Running()) StartStopClick();
}

void TRunControl::SetPriorities(bool high, TThreadPriority input, TThreadPriority display) {
    ProcessPriorityHigh = high;
    InputThreadPriority = input;
    DisplayThreadPriority = display;
    const int base = high ? HighClassNice : 0;
    SetNice(static_cast<int>(gettid()), base);
    if (processIn_) {
        SetNice(processIn_->ThreadId(),
                base + (input == TThreadPriority::Highest ? HighestThreadNice : 0));
    }
}

bool TRunControl::Start() {
    if (Running()) return true;
    // Cards plugged in or removed since the device search: the lists are read again before
    // anything of the run exists, and the opens find the chosen devices in them by name.
    sound_.RefreshDevices();
    sw_.RestartChain = true;
    sound_.OutputStarted = false;
    for (auto& pending : sdr_.InitPending) pending = true;
    const int run = ++runNumber_;

    // A device that goes away mid-run: the input thread asks for this run to be stopped.
    std::function<void()> endRun;
    if (links_.Post) {
        endRun = [this, run] {
            links_.Post([this, run] {
                if (Running() && runNumber_ == run) Stop();
            });
        };
    }
    // The chain makes every plan and filter the run can use here, before its thread starts;
    // plans newly measured go to the wisdom file (when the program keeps one), so that the next
    // start of the program takes them from there.
    processIn_ = std::make_unique<TProcessIn>(links_.Chain);
    tvipp::SaveWisdom();
    processIn_->StartThread(TInputLinks{sound_, links_.PlaybackReader, links_.Tap, endRun});
    processFF1_ = std::make_unique<TProcessFF1>(
        TDisplayLinks{sdr_, sw_, main_.Running, links_.AvgSpecOffset});
    dnSample_ = std::make_unique<TDnSample>();
    resampleRing_ = std::make_unique<TCRing>(ResampleRingSize);
    links_.Chain.Decimator.AttachRun(dnSample_.get(), resampleRing_.get());

    SetPriorities(true, TThreadPriority::Normal, TThreadPriority::Highest);

    if (!sw_.InputFromFile && !sound_.OpenInput()) {
        FailStart();
        return false;
    }
    if (!sound_.OpenOutput()) {
        FailStart();
        return false;
    }
    // Recording starts once the output is open: a failed output closes the input again on this
    // thread, which must not happen while the input thread is taking and requeueing its buffers
    // (a buffer requeued after the reset would fail the unprepare, or reach a closed device).
    // Blocks that came before the output was open would have been dropped anyway.
    if (!sw_.InputFromFile) sound_.StartInput();
    StartStopColour = StopColour;
    StartStopCaption = "Stop";
    if (sw_.InputFromFile) {
        // Starts the file loop of the input thread: the first pass processes the still empty
        // (all-zero) block, the file's samples follow.
        sdr_.InPending = 1;
        sw_.DataReadyEvent.Set();
    }
    main_.Running = true;
    return true;
}

void TRunControl::FailStart() {
    SetPriorities(ProcessPriorityHigh, TThreadPriority::Normal, TThreadPriority::Normal);
    processFF1_.reset();  // signals DisplayStopEvent and waits for the thread to end
    processIn_->Terminate();
    processIn_->WaitFor();
    Release();
    SetPriorities(false, TThreadPriority::Normal, TThreadPriority::Normal);
}

void TRunControl::Release() {
    links_.Chain.Decimator.AttachRun(nullptr, nullptr);
    processIn_.reset();
    processFF1_.reset();
    dnSample_.reset();
    resampleRing_.reset();
}

void TRunControl::Stop() {
    if (!Running()) return;
    main_.Running = false;
    SetPriorities(false, InputThreadPriority, TThreadPriority::Normal);
    // The display thread ends first, then the input thread, and both before the devices close,
    // so that no thread touches a closed device or a freed buffer. TProcessFF1 ends its thread
    // in its destructor, so it goes here rather than after TProcessIn.
    processFF1_.reset();
    processIn_->Terminate();
    processIn_->WaitFor();
    if (!sw_.InputFromFile || sound_.InputOpen) sound_.CloseInput();
    sound_.CloseOutput();
    Release();
    StartStopCaption = "Start";
    StartStopColour = StartColour;
}
