#include "display/SWF.h"

#include "display/Palette.h"

TSWState::TSWState(TSDR& sdr) : sdr_(sdr) {
    for (auto& flag : PassbandChanged) flag = true;
}

void TSWState::UpdatePassbandDisplay() {
    if (TPassbandModel* model = passbandModel_) {
        model->UpdatePassbandValues();
        return;
    }
    const int32_t mode = sdr_.Mode;
    if (mode >= 1 && mode < static_cast<int32_t>(PassbandChanged.size())) {
        PassbandChanged[mode] = true;
    }
}

TLevelScale TSWState::LevelScale() const {
    TLevelScale scale;
    scale.Top = TopDb;
    scale.Span = scale.Top - BaseDb;
    if (!(scale.Span >= 1.0)) scale.Span = 1.0;
    scale.Height = PlotRect.Bottom;
    return scale;
}

void TSWState::ApplyGain() {
    int32_t span = TruncToInt32(160.0 - 160.0 * GainPosCenter);
    if (span < 1) span = 1;
    DbSpan = span;
    TopDb = BaseDb + span;
}

void TSWState::ApplyLevel() {
    BaseDb = TruncToInt32(160.0 * LevelPosCenter - 160.0);
    TopDb = BaseDb + DbSpan;
}

int TSWState::CopyTraces(std::vector<TPoint>& trace, std::vector<TPoint>& avgTrace) {
    std::lock_guard<TCriticalSection> lock(TraceLock);
    const int count = TraceWidth;
    trace.assign(Trace.begin(), Trace.begin() + count);
    avgTrace.assign(AvgTrace.begin(), AvgTrace.begin() + count);
    return count;
}

void TSWState::CreateWaterfallBitmap(int width, int height) {
    std::lock_guard<TCriticalSection> lock(WaterfallLock);
    WaterfallBitmap.Create(width, height, static_cast<uint8_t>(WaterfallFillIndex()));
}
