/*
 * Lays out the display arrays in one block and keeps the state shared by the window, the input
 * thread and the display thread. The slider positions become a dB scale in ApplyGain and
 * ApplyLevel, LevelScale takes a snapshot of that scale for drawing, and CopyTraces hands the
 * traces to the painter. Traces and waterfall each have their own lock.
 */
#include "display/SWF.h"

#include "display/Palette.h"

TSpectrumMemory::TSpectrumMemory() {
    using Pinned = TPinnedBlock;
    // Each offset is the previous one plus that array's span, so a new array needs its own link in
    // this chain.
    const std::size_t longAt = Pinned::Span<float>(Bins);
    const std::size_t levelAt = longAt + Pinned::Span<float>(Bins);
    const std::size_t binAt = levelAt + Pinned::Span<float>(Columns);
    const std::size_t sortedAt = binAt + Pinned::Span<int32_t>(Columns);
    const std::size_t lineAt = sortedAt + Pinned::Span<float>(Columns);
    const std::size_t valuesAt = lineAt + Pinned::Span<uint8_t>(Columns);
    const std::size_t traceAt = valuesAt + Pinned::Span<float>(3 * Columns);
    if (!Block.Allocate(traceAt + Pinned::Span<TPoint>(2 * Columns))) return;  // 1.5 MiB
    BinAverage = Block.At<float>(0);
    LongAverage = Block.At<float>(longAt);
    PixelLevel = {Block.At<float>(levelAt), Columns};
    PixelBin = {Block.At<int32_t>(binAt), Columns};
    SortedLevels = {Block.At<float>(sortedAt), Columns};
    WaterfallLine = {Block.At<uint8_t>(lineAt), Columns};
    ColumnValues = {Block.At<float>(valuesAt), 3 * Columns};
    TraceArea = Block.At<TPoint>(traceAt);
}

TSWState::TSWState(TSDR& sdr) : sdr_(sdr) {
    // All (0, 0) at first: the block is zero-filled.
    if (TPoint* area = SpectrumMemory.TraceArea) {
        // SpectrumMemory is declared after the two spans, so they are set here, when it is built,
        // and not by their initialisers.
        Trace = {area, TraceCapacity};
        AvgTrace = {area + TraceCapacity, TraceCapacity};
    }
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
    // A reader can catch TopDb and BaseDb between two stores of a slider move; the floor covers
    // that too.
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
    // Truncation goes toward zero: 0.21263158 gives -125.98 and so -125; with a DbSpan of 128
    // (Gain at 0.19789474) TopDb is 3.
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
