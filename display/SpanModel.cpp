#include "display/SpanModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "dongle/Tuning.h"

namespace {

int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// |integer part of x| as a whole number of Hz, defined for every double.
int32_t AbsTrunc(double x) {
    const int64_t t = TruncToInt32(x);
    return Saturate(t < 0 ? -t : t);
}

// Default edge offsets by mode number (AM, ECSS, FM, LSB, USB, CW, WFM), Hz.
constexpr std::array<int32_t, 8> DefaultLoEdge = {0, 6000, 6000, 6000, 2800, 220, 250, 50};
constexpr std::array<int32_t, 8> DefaultHiEdge = {0, 6000, 6000, 6000, 220, 2800, 250, 12000};

constexpr int32_t ModeWFM = 7;  // passband tables only; no demodulator
constexpr int32_t FMPassLow = 180;
constexpr int32_t CarrierPassLow = 130;

bool IsPassbandMode(int32_t mode) { return mode >= ModeAM && mode <= ModeWFM; }

}  // namespace

TSpanModel::TSpanModel(TSWState& sw, TSDR& sdr, TFCD& fcd, TTuningHost& main)
    : sw_(sw), sdr_(sdr), fcd_(fcd), main_(main) {
    for (int m = 0; m < 8; ++m) {
        ModeLoEdge[m] = DefaultLoEdge[m];
        ModeHiEdge[m] = DefaultHiEdge[m];
    }
    const int32_t fftSize = sw_.FFTSize;
    if (fftSize > 0) HzPerBin = static_cast<double>(sw_.InputRate) / fftSize;
    ViewRightFreq = Saturate(int64_t{sw_.ViewLeftFreq} + 2 * int64_t{sw_.HalfSpan});
    SetBandAround(fcd_.PLLfreq);
    sw_.HzPerPixel = 2.0 * sw_.HalfSpan / std::max<int32_t>(1, sw_.WF1Width);
    sw_.AttachPassbandModel(this);
}

TSpanModel::~TSpanModel() { sw_.AttachPassbandModel(nullptr); }

// --- span ---------------------------------------------------------------------------------

double TSpanModel::PixelToFrequency(int x) const { return sw_.ViewLeftFreq + x * sw_.HzPerPixel; }

void TSpanModel::SetBandAround(int32_t dongleHz) {
    // The bins of the long average belonged to the old band.
    if (int64_t{dongleHz} - HalfBand != BandLeftFreq) sw_.RequestLongAverageReset();
    BandLeftFreq = Saturate(int64_t{dongleHz} - HalfBand);
    BandRightFreq = Saturate(int64_t{dongleHz} + HalfBand);
}

void TSpanModel::SetSpanAround(int32_t dongleHz) {
    const int64_t halfSpan = sw_.HalfSpan;
    SetBandAround(dongleHz);
    const int32_t viewLeft = Saturate(dongleHz - halfSpan);
    sw_.ViewLeftFreq = viewLeft;
    ViewRightFreq = Saturate(dongleHz + halfSpan);
    sw_.FirstBin = FirstBinFor(viewLeft, dongleHz);
}

int32_t TSpanModel::FirstBinFor(int32_t viewLeftHz, int32_t dongleHz) const {
    const int32_t fftSize = std::max<int32_t>(sw_.FFTSize, VisibleBins);
    const int32_t lowest = -fftSize / 2;
    const int32_t highest = fftSize / 2 - VisibleBins;
    const double hzPerBin =
        HzPerBin > 0.0 ? HzPerBin : static_cast<double>(sw_.InputRate) / fftSize;
    // Rounded to the nearest bin (floor of x + 0.5): the bin offsets are negative left of the
    // dongle, where truncation toward zero would put a centred view at -1023 instead of -1024.
    const int32_t bin =
        TruncToInt32(std::floor((static_cast<double>(viewLeftHz) - dongleHz) / hzPerBin + 0.5));
    return std::clamp(bin, lowest, highest);
}

void TSpanModel::UpdateScale() {
    const int32_t viewLeft = sw_.ViewLeftFreq;
    ScaleStartKHz = viewLeft * 0.001;
    ScaleStopKHz = ViewRightFreq * 0.001;
    const double hzPerPixel = sw_.HzPerPixel;
    if (hzPerPixel > 0.0) {
        sw_.TunedPixel = TruncToInt32((sdr_.TunedFreq - viewLeft) / hzPerPixel + 0.5);
    }
    UpdatePassbandDisplay();
    if (View.ScaleChanged) View.ScaleChanged();
}

void TSpanModel::PlotResized(int width, int height) {
    sw_.WF1Width = std::max(1, width);
    sw_.WF1Height = std::max(1, height);
    const double hzPerPixel = 2.0 * sw_.HalfSpan / sw_.WF1Width;
    sw_.HzPerPixel = hzPerPixel;
    sw_.TunedPixel = TruncToInt32((sdr_.TunedFreq - sw_.ViewLeftFreq) / hzPerPixel + 0.5);
    UpdatePassbandDisplay();
}

// --- zoom ---------------------------------------------------------------------------------

int TSpanModel::ZoomSlot(int n) {
    switch (n) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 4:
            return 2;
        case 8:
            return 3;
        case 16:
            return 4;
        default:
            return -1;
    }
}

void TSpanModel::ZoomClick(int n) {
    if (!IsZoomFactor(n)) n = 1;
    const int old = sw_.ZoomFactor;
    if (const int slot = ZoomSlot(old); slot >= 0) sdr_.ZoomLO[slot] = fcd_.PLLfreq;
    ZoomingIn = n > 1 && old < n;
    const bool frozen = fcd_.LoFrozen;

    // The display thread reads the zoom, the FFT geometry and FirstBin under TraceLock, so one
    // frame never mixes two zooms. The dongle is programmed after the lock is released: a
    // dongle command may take up to its reply time limit, and a failing one ends the program,
    // whose shutdown waits for the display thread, which may be waiting for this lock.
    {
        std::lock_guard<TCriticalSection> lock(sw_.TraceLock);
        // Another FFT size: the long average's bins are other frequencies now.
        if (old != n) sw_.RequestLongAverageReset();
        sw_.ZoomFactor = n;
        const int32_t fftSize = VisibleBins * n;
        sw_.FFTSize = fftSize;
        sw_.DbReference = static_cast<float>(fftSize / 2);
        const int32_t halfSpan = HalfBand / n;
        sw_.HalfSpan = halfSpan;
        HzPerBin = static_cast<double>(sw_.InputRate) / fftSize;
        sw_.HzPerPixel = 2.0 * halfSpan / std::max<int32_t>(1, sw_.WF1Width);

        const int32_t dongle = fcd_.PLLfreq;
        if (!frozen) {
            // Where RetuneDongle puts the first bin: the view is centred on the dongle.
            sw_.FirstBin = FirstBinFor(Saturate(int64_t{dongle} - halfSpan), dongle);
        } else {
            int32_t viewLeft = BandLeftFreq;
            int32_t viewRight = BandRightFreq;
            if (n > 1) {
                // The tuned frequency at 5/8 of the width, the view kept inside the band.
                viewLeft = TruncToInt32(sdr_.TunedFreq - halfSpan - sw_.InputRate / (8 * n));
                if (viewLeft < BandLeftFreq) {
                    viewLeft = BandLeftFreq;
                } else if (int64_t{viewLeft} + 2 * halfSpan > BandRightFreq) {
                    viewLeft = Saturate(int64_t{BandRightFreq} - 2 * halfSpan);
                }
                viewRight = Saturate(int64_t{viewLeft} + 2 * halfSpan);
            }
            sw_.ViewLeftFreq = viewLeft;
            ViewRightFreq = viewRight;
            sw_.FirstBin = FirstBinFor(viewLeft, dongle);
        }
    }

    if (!frozen) {
        // Zooming out, or to 1, returns to the dongle frequency last used at that zoom.
        const int32_t remembered = sdr_.ZoomLO[ZoomSlot(n)];
        main_.RetuneDongle(n == 1 || !ZoomingIn ? remembered : 0);
        const int64_t dongle = fcd_.PLLfreq;
        sw_.ViewLeftFreq = Saturate(dongle - sw_.HalfSpan);
        ViewRightFreq = Saturate(dongle + sw_.HalfSpan);
    }
    main_.TuningChanged();
    UpdateScale();
}

// --- dB scale -----------------------------------------------------------------------------

void TSpanModel::GainChange() {
    sw_.ApplyGain();
    if (View.Repaint) View.Repaint();
}

void TSpanModel::LevelChange() {
    sw_.ApplyLevel();
    if (View.Repaint) View.Repaint();
}

int TSpanModel::GridStepFor(int tenDbPixels) {
    if (tenDbPixels >= 90) return 1;
    if (tenDbPixels >= 50) return 2;
    if (tenDbPixels >= 22) return 5;
    return 10;
}

int TSpanModel::GridStepDb() const {
    return GridStepFor(sw_.LevelToY(-160.0) - sw_.LevelToY(-150.0));
}

std::vector<TGridLine> TSpanModel::LevelGrid() const {
    std::vector<TGridLine> lines;
    const int step = GridStepDb();
    for (int level = -160; level <= 0; level += step) {
        TGridLine line;
        line.Y = sw_.LevelToY(level);
        line.LevelDb = level;
        line.Label = level < 0 ? std::to_string(level) : "  0";
        line.ShowUnit = level == 0;
        lines.push_back(std::move(line));
    }
    return lines;
}

// --- passband -----------------------------------------------------------------------------

bool TSpanModel::ComputePassband(int32_t mode, int32_t& passLow, int32_t& passHigh) {
    const double tuned = sdr_.TunedFreq;
    const bool known = IsPassbandMode(mode);
    if (known) {
        const int32_t lo = ModeLoEdge[mode];
        const int32_t hi = ModeHiEdge[mode];
        if (mode == ModeLSB) {
            PassbandLoFreq = tuned - lo;
            PassbandHiFreq = tuned - hi;
            passLow = hi;
            passHigh = lo;
        } else if (mode == ModeUSB) {
            PassbandLoFreq = tuned + lo;
            PassbandHiFreq = tuned + hi;
            passLow = lo;
            passHigh = hi;
        } else {
            PassbandLoFreq = tuned - lo;
            PassbandHiFreq = tuned + hi;
            passLow = mode == ModeFM ? FMPassLow : CarrierPassLow;
            passHigh = hi;
        }
    }

    const double loFreq = PassbandLoFreq;
    const double hiFreq = PassbandHiFreq;
    const double span = 2.0 * std::max<int32_t>(1, sw_.HalfSpan);
    const int32_t viewLeft = sw_.ViewLeftFreq;
    const double loPos = (loFreq - viewLeft) / span;
    const double hiPos = (hiFreq - viewLeft) / span;
    PassbandLoPos = loPos;
    PassbandHiPos = hiPos;

    OccupiedLowFreq = TruncToInt32(std::min(loFreq, tuned));
    OccupiedHighFreq = TruncToInt32(std::max(hiFreq, tuned));

    const double width = sw_.WF1Width;
    sw_.PassbandRect.Set(TRect{TruncToInt32(width * loPos + 0.5), 0,
                               TruncToInt32(width * hiPos + 0.5), sw_.WF1Height});
    if (mode == ModeECSS || mode == ModeCW) sdr_.PeakLevel = 0.0f;
    LoHiDisplayLeft = TruncToInt32(width * loPos + 25.0);
    return known;
}

void TSpanModel::UpdatePassbandDisplay() {
    const int32_t mode = sdr_.Mode;
    int32_t passLow = 0, passHigh = 0;
    if (ComputePassband(mode, passLow, passHigh)) {
        sdr_.PassLow = passLow;
        sdr_.PassHigh = passHigh;
        sw_.PassbandChanged[mode] = true;
    }
    if (View.PassbandChanged) View.PassbandChanged();
}

void TSpanModel::SwitchMode(int32_t mode) {
    if (!IsPassbandMode(mode)) return;
    int32_t passLow = 0, passHigh = 0;
    ComputePassband(mode, passLow, passHigh);
    sdr_.PassLow = passLow;
    sdr_.PassHigh = passHigh;
    sw_.PassbandChanged[mode] = true;
    sdr_.Mode = mode;
    if (View.PassbandChanged) View.PassbandChanged();
}

void TSpanModel::UpdatePassbandValues() {
    // Only a request: the edges, thumb positions and rectangle have one writer, the GUI thread,
    // which applies the request at its next timer tick (TakePassbandViewDirty). Written here as
    // well, they could overwrite a thumb drag the GUI had just applied with values computed
    // from the edges before it.
    const int32_t mode = sdr_.Mode;
    if (IsPassbandMode(mode)) sw_.PassbandChanged[mode] = true;
    passbandViewDirty_.store(true, std::memory_order_release);
}

bool TSpanModel::TakePassbandViewDirty() {
    return passbandViewDirty_.exchange(false, std::memory_order_acq_rel);
}

void TSpanModel::PassBandChange(double posLeft, double posRight) {
    const double tuned = sdr_.TunedFreq;
    const int32_t mode = sdr_.Mode;

    const bool leftMoved = posLeft != PassbandLoPos;
    const bool wholeBand = leftMoved && posRight != PassbandHiPos;
    if (leftMoved) {
        posLeft = std::min(posLeft, posRight - MinThumbDistance);
        PassbandLoPos = posLeft;
    }
    if (posRight != PassbandHiPos) {
        posRight = std::max(posRight, posLeft + MinThumbDistance);
        PassbandHiPos = posRight;
    }
    if (!IsPassbandMode(mode)) {
        UpdatePassbandDisplay();
        return;
    }

    const double span = 2.0 * std::max<int32_t>(1, sw_.HalfSpan);
    const int32_t viewLeft = sw_.ViewLeftFreq;
    const double left = PassbandLoPos * span + viewLeft;
    const double right = PassbandHiPos * span + viewLeft;
    const double maxOffset = MaxPassbandOffset;

    // No edge lies farther than MaxPassbandOffset from the tuned frequency. In USB and LSB both
    // edges stay on the sideband's side of the tuned frequency with at least `gap` between
    // them, so the hand-over is never an empty or inverted band; a whole-band drag keeps the
    // width and stops at either limit.
    const double gap = std::max(1.0, MinThumbDistance * span);
    double lo = 0.0, hi = 0.0;
    if (mode == ModeUSB || mode == ModeLSB) {
        // The sideband as offsets 0 ... maxOffset from the tuned frequency, outward positive.
        const bool usb = mode == ModeUSB;
        const double a = usb ? left - tuned : tuned - right;  // inner edge
        const double b = usb ? right - tuned : tuned - left;  // outer edge
        double inner = 0.0, outer = 0.0;
        if (wholeBand) {
            const double width = std::clamp(b - a, gap, maxOffset);
            inner = std::clamp(a, 0.0, maxOffset - width);
            outer = inner + width;
        } else {
            inner = std::clamp(a, 0.0, maxOffset - gap);
            outer = std::clamp(b, inner + gap, maxOffset);
        }
        lo = usb ? tuned + inner : tuned - outer;
        hi = usb ? tuned + outer : tuned - inner;
    } else {
        // Symmetric about the tuned frequency, at least 10 Hz wide: the thumb that moved sets
        // the half width, and the other follows.
        const double l = std::max(left, tuned - maxOffset);
        const double h = std::min(right, tuned + maxOffset);
        const double dl = std::max(tuned - l, double{MinSymmetricHalfWidth});
        const double dh = std::max(h - tuned, double{MinSymmetricHalfWidth});
        const double d = leftMoved ? dl : dh;
        lo = tuned - d;
        hi = tuned + d;
    }
    PassbandLoFreq = lo;
    PassbandHiFreq = hi;
    PassbandLoPos = (lo - viewLeft) / span;
    PassbandHiPos = (hi - viewLeft) / span;

    ModeLoEdge[mode] = AbsTrunc(lo - tuned);
    ModeHiEdge[mode] = AbsTrunc(hi - tuned);
    sw_.PassbandChanged[mode] = true;
    UpdatePassbandDisplay();
}

std::string TSpanModel::LoHiDisplayText() const {
    const int32_t mode = sdr_.Mode;
    if (!IsPassbandMode(mode)) return {};
    const int32_t lo = ModeLoEdge[mode];
    const int32_t hi = ModeHiEdge[mode];
    char text[64];
    if (mode == ModeLSB) {
        std::snprintf(text, sizeof text, "LoCut %d Hz, HiCut %d Hz", hi, lo);
    } else if (mode == ModeUSB) {
        std::snprintf(text, sizeof text, "LoCut %d Hz, HiCut %d Hz", lo, hi);
    } else {
        const int64_t width = mode == ModeCW ? 2 * int64_t{hi} : hi;
        std::snprintf(text, sizeof text, "PB Width %lld Hz", static_cast<long long>(width));
    }
    return text;
}

// --- mouse --------------------------------------------------------------------------------

TPlotCursor TSpanModel::TrackPointer(bool inPlot, int x, int y) {
    MouseX = -1;
    MouseInPlot = inPlot;
    if (!inPlot) {
        MouseInPassband = false;
        return TPlotCursor::Default;
    }
    const TRect r = sw_.PassbandRect.Get();
    MouseInPassband = r.Left <= x && x <= r.Right && r.Top <= y && y <= r.Bottom;
    if (MouseInPassband) return TPlotCursor::Drag;
    MouseX = x;
    return TPlotCursor::Cross;
}

void TSpanModel::WF1MouseDown(TMouseButton button, int x) {
    if (button == TMouseButton::Right) {
        if (fcd_.LoFrozen || MouseInPassband) return;
        // Recentre the dongle so that the tuned frequency stays under the pointer.
        const int64_t halfSpan = sw_.HalfSpan;
        const int32_t viewLeft = TruncToInt32(sdr_.TunedFreq - x * sw_.HzPerPixel);
        sw_.ViewLeftFreq = viewLeft;
        ViewRightFreq = Saturate(viewLeft + 2 * halfSpan);
        // Stored first: without a dongle the command stores nothing, and view, band and dongle
        // frequency must still agree; a dongle's confirmation then replaces the value.
        fcd_.PLLfreq = Saturate(viewLeft + halfSpan);
        main_.SetDongleFrequencyOrQuit(fcd_.PLLfreq, DongleSetFrequencyErrorText);
        const int32_t dongle = fcd_.PLLfreq;
        SetBandAround(dongle);
        main_.DongleReadbackPending = true;
        sw_.FirstBin = FirstBinFor(viewLeft, dongle);
        UpdateScale();
        main_.PllDisplayDirty = true;
        return;
    }
    if (button != TMouseButton::Left) return;
    if (MouseInPassband) {
        DragX = x;
        PassbandDrag = true;
        return;
    }
    double f = PixelToFrequency(x);
    if (sdr_.Mode != ModeCW && AlignTokHz) {
        const double k = 1000.0 * std::trunc(f * 0.001 + 0.5);
        if (std::fabs(f - k) < AlignWindowHz) f = k;
    }
    main_.PrevTunedFreq = f;
    sdr_.TunedFreq = f;
    main_.TuningChanged();
}

void TSpanModel::WF1MouseMove(int x) {
    if (ScaleDragLeft || ScaleDragRight) {
        FF1ScaleMouseMove(x);
        return;
    }
    if (!PassbandDrag) return;
    const int32_t a = TruncToInt32((x - DragX) * sw_.HzPerPixel + 0.5);
    DragX = x;
    StepUp = a > 0;
    const double tuned = sdr_.TunedFreq;
    main_.PrevTunedFreq = tuned;
    sdr_.TunedFreq = tuned + a;
    main_.TuningChanged();
}

void TSpanModel::WF1MouseUp() {
    PassbandDrag = false;
    FF1ScaleMouseUp();
}

void TSpanModel::FF1ScaleMouseDown(TMouseButton button, int x) {
    ScaleDragLeft = false;
    ScaleDragRight = false;
    if (fcd_.LoFrozen) return;
    if (button == TMouseButton::Left) {
        ScaleDragLeft = true;
    } else if (button == TMouseButton::Right) {
        ScaleDragRight = true;
    } else {
        return;
    }
    DragX = x;
}

void TSpanModel::FF1ScaleMouseMove(int x) {
    // Dragging to the right brings lower frequencies into view.
    const int32_t a = TruncToInt32((DragX - x) * sw_.HzPerPixel + 0.5);
    DragX = x;
    StepUp = a > 0;
    if (!ScaleDragLeft && !ScaleDragRight) return;

    const int64_t span = 2 * int64_t{sw_.HalfSpan};
    const int32_t viewLeft = Saturate(int64_t{sw_.ViewLeftFreq} + a);
    sw_.ViewLeftFreq = viewLeft;
    ViewRightFreq = Saturate(viewLeft + span);

    if (ScaleDragLeft) {
        // View, dongle and tuned frequency move together; FirstBin stays.
        const double tuned = sdr_.TunedFreq + a;
        sdr_.TunedFreq = tuned;
        main_.PrevTunedFreq = tuned;
        // Stored first, as the right-button drag does: without a dongle the command stores
        // nothing, and the band must move with the view all the same.
        fcd_.PLLfreq = Saturate(int64_t{fcd_.PLLfreq} + a);
        main_.SetDongleFrequencyOrQuit(fcd_.PLLfreq, DongleAccessErrorText);
        SetBandAround(fcd_.PLLfreq);
        UpdateScale();
        main_.DongleReadbackPending = true;
        main_.PllDisplayDirty = true;
        main_.TuningChanged();
        return;
    }

    // The view and the dongle move (the dongle is sent at release); the tuned frequency is
    // pushed along only as far as keeps passband and carrier in view.
    if (!RetunePending) PendingPLLfreq = fcd_.PLLfreq;
    RetunePending = true;
    PendingPLLfreq = Saturate(int64_t{PendingPLLfreq} + a);
    SetBandAround(PendingPLLfreq);
    const int32_t occupiedLow = OccupiedLowFreq;
    const int32_t occupiedHigh = OccupiedHighFreq;
    int64_t push = 0;
    if (occupiedLow < viewLeft) push = int64_t{viewLeft} - occupiedLow;
    if (occupiedHigh > ViewRightFreq) push = span + viewLeft - occupiedHigh;
    const double tuned = sdr_.TunedFreq + static_cast<double>(push);
    sdr_.TunedFreq = tuned;
    main_.PrevTunedFreq = tuned;
    UpdateScale();
    main_.DongleReadbackPending = true;
    main_.PllDisplayDirty = true;
}

void TSpanModel::FF1ScaleMouseUp() {
    ScaleDragLeft = false;
    ScaleDragRight = false;
    if (RetunePending) {
        RetunePending = false;
        const int32_t confirmed = fcd_.PLLfreq;
        // The dongle stores the frequency it took; without one the command stores nothing and
        // the band follows the view all the same. A refusal leaves the dongle frequency as it
        // was (and ends the program when a dongle is in use).
        if (main_.SetDongleFrequencyOrQuit(PendingPLLfreq, DongleAccessErrorText) &&
            main_.PlaybackOnly && fcd_.PLLfreq == confirmed) {
            fcd_.PLLfreq = PendingPLLfreq;
        }
        SetBandAround(fcd_.PLLfreq);
        main_.PllDisplayDirty = true;
        main_.TuningChanged();
    }
    if (View.FocusMainWindow) View.FocusMainWindow();
}

void TSpanModel::FormMouseUp() {
    // A release over the window background ends every drag.
    PassbandDrag = false;
    FF1ScaleMouseUp();
}
