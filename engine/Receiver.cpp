#include "engine/Receiver.h"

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

TReceiver::TReceiver(const TReceiverLinks& links, const TRunLinks& run)
    : ownSDR_(links.SDR ? nullptr : std::make_unique<TSDR>()),
      ownSW_(links.SW ? nullptr : std::make_unique<TSWState>(links.SDR ? *links.SDR : *ownSDR_)),
      ownMain_(links.Main ? nullptr : std::make_unique<TMainShared>()),
      SDR(links.SDR ? *links.SDR : *ownSDR_),
      SW(links.SW ? *links.SW : *ownSW_),
      Main(links.Main ? *links.Main : *ownMain_),
      PLLfreq(links.PLLfreq ? *links.PLLfreq : ownPLLfreq_),
      Decimator(SDR, SW.RestartChain, Main.RateLock),
      Links(run) {
    if (links.Wave != nullptr)
        sound_ = std::make_unique<TSoundIO>(TSoundLinks{*links.Wave, SDR, SW});
}

TReceiver::~TReceiver() {
    if (Running()) Stop();
    Release();
}

void TReceiver::StartStopClick() {
    if (Main.KeyBusy) return;
    if (Running()) {
        Stop();
    } else {
        Start();
    }
}

void TReceiver::AfterFatalError() {
    Main.KeyBusy = false;
    if (Running()) StartStopClick();
}

void TReceiver::SetPriorities(bool high, TRunThreadPriority input, TRunThreadPriority display) {
    ProcessPriorityHigh = high;
    InputThreadPriority = input;
    DisplayThreadPriority = display;
    const int base = high ? HighClassNice : 0;
    SetNice(static_cast<int>(gettid()), base);
    if (processIn_) {
        SetNice(processIn_->ThreadId(),
                base + (input == TRunThreadPriority::Highest ? HighestThreadNice : 0));
    }
}

bool TReceiver::MakeChain() {
    Release();
    SW.RestartChain = true;
    for (auto& pending : SDR.InitPending) pending = true;
    // The chain makes every plan and filter the run can use here, before its thread starts;
    // plans newly measured go to the wisdom file (when the program keeps one), so that the next
    // start of the program takes them from there.
    processIn_.reset(new TProcessIn(TChainLinks{.SDR = SDR,
                                                .SW = SW,
                                                .Main = Main,
                                                .PLLfreq = PLLfreq,
                                                .Decimator = Decimator,
                                                .IQWriter = Links.IQWriter,
                                                .MP3Writer = Links.MP3Writer,
                                                .FCD = Links.FCD}));
    tvipp::SaveWisdom();
    dnSample_ = std::make_unique<TDnSample>();
    resampleRing_ = std::make_unique<TCRing>(ResampleRingSize);
    Decimator.AttachRun(dnSample_.get(), resampleRing_.get());
    return !processIn_->Failed();
}

bool TReceiver::PrepareOffline(bool feedDisplay) {
    if (Running()) return false;
    const bool made = MakeChain();
    processIn_->FeedsDisplay = feedDisplay;
    return made;
}

bool TReceiver::ProcessBlock(const int32_t* iBlock, const int32_t* qBlock, int32_t* left,
                             int32_t* right) {
    return processIn_ != nullptr && processIn_->ProcessBlock(iBlock, qBlock, left, right);
}

void TReceiver::EndOffline() {
    if (!Running()) Release();
}

bool TReceiver::Start() {
    if (Running()) return true;
    if (!sound_) return false;
    // Cards plugged in or removed since the device search: the lists are read again before
    // anything of the run exists, and the opens find the chosen devices in them by name.
    sound_->RefreshDevices();
    sound_->OutputStarted = false;
    const int run = ++runNumber_;

    // A device that goes away mid-run: the input thread asks for this run to be stopped.
    std::function<void()> endRun;
    if (Links.Post) {
        endRun = [this, run] {
            Links.Post([this, run] {
                if (Running() && runNumber_ == run) Stop();
            });
        };
    }
    MakeChain();
    processIn_->StartThread(TInputLinks{*sound_, Links.PlaybackReader, Links.Tap, endRun});
    processFF1_ =
        std::make_unique<TProcessFF1>(TDisplayLinks{SDR, SW, Main.Running, AvgSpecOffset});

    SetPriorities(true, TRunThreadPriority::Normal, TRunThreadPriority::Highest);

    if (!SW.InputFromFile && !sound_->OpenInput()) {
        FailStart();
        return false;
    }
    if (!sound_->OpenOutput()) {
        FailStart();
        return false;
    }
    // Recording starts once the output is open: a failed output closes the input again on this
    // thread, which must not happen while the input thread is taking and requeueing its buffers
    // (a buffer requeued after the reset would fail the unprepare, or reach a closed device).
    // Blocks that came before the output was open would have been dropped anyway.
    if (!SW.InputFromFile) sound_->StartInput();
    StartStopColour = StopColour;
    StartStopCaption = "Stop";
    if (SW.InputFromFile) {
        // Starts the file loop of the input thread: the first pass processes the still empty
        // (all-zero) block, the file's samples follow.
        SDR.InPending = 1;
        SW.DataReadyEvent.Set();
    }
    Main.Running = true;
    return true;
}

void TReceiver::FailStart() {
    SetPriorities(ProcessPriorityHigh, TRunThreadPriority::Normal, TRunThreadPriority::Normal);
    processFF1_.reset();  // signals DisplayStopEvent and waits for the thread to end
    processIn_->Terminate();
    processIn_->WaitFor();
    Release();
    SetPriorities(false, TRunThreadPriority::Normal, TRunThreadPriority::Normal);
}

void TReceiver::Release() {
    Decimator.AttachRun(nullptr, nullptr);
    processIn_.reset();
    processFF1_.reset();
    dnSample_.reset();
    resampleRing_.reset();
}

void TReceiver::Stop() {
    if (!Running()) return;
    Main.Running = false;
    SetPriorities(false, InputThreadPriority, TRunThreadPriority::Normal);
    // The display thread ends first, then the input thread, and both before the devices close,
    // so that no thread touches a closed device or a freed buffer. TProcessFF1 ends its thread
    // in its destructor, so it goes here rather than after TProcessIn.
    processFF1_.reset();
    processIn_->Terminate();
    processIn_->WaitFor();
    if (!SW.InputFromFile || sound_->InputOpen) sound_->CloseInput();
    sound_->CloseOutput();
    Release();
    StartStopCaption = "Start";
    StartStopColour = StartColour;
}
