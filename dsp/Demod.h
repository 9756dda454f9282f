// The demodulators: USB, LSB, CW, AM, ECSS (carrier tracker plus both, the lower or the upper
// sideband) and narrow-band FM with de-emphasis.
//
// Each demodulator takes the 2048 bins of the unscaled forward FFT of the last 2048 decimated
// samples at 24000 samples/s (the newest 512 in the last quarter), may change them in place,
// filters them with its own passband spectrum (overlap-save: samples 1536 .. 2047 of the
// inverse FFT are the clean ones) and writes 512 audio samples, scaled by its own AGC (FM has
// none). Baseband 0 Hz is the tuned frequency (+CWPitch in CW); positive frequencies lie above
// it.
//
// First use and redesign: on its first block of a run (InitPending) a demodulator resets its
// S-meter feed and the state its Part names, and designs its filter; its FFT context has been
// made before the run by TSDR::Prepare. DemodulateBlock takes the redesign flag of the block's
// demodulator (PassbandChanged of AM for DemodAM whatever the mode, else of the block's mode, so
// in ECSS the two sidebands design with the ECSS passband), and only then reads the passband
// edges, the CW pitch and the switches into TDemodContext::Settings: a change written during
// the design sets the flag again and is designed at the next block. When the flag was set (or on
// the first block) the demodulator designs its filter with DesignPassband before demodulating.
// In ECSS a sideband filter is also redesigned when the edges it was last designed with are not
// the ECSS ones: the sideband switch changes which sidebands run without touching the flags, and
// a sideband that sat out a passband change (or was last used in its own mode) must not keep the
// old band.
//
// Input processing thread only. All return false only when an FFT context cannot be created
// (the caller reports that as fatal); nothing is allocated or planned per block.
#pragma once

#include <cstdint>

#include "dsp/Agc.h"
#include "dsp/Sdr.h"

// The settings of TSDR that other threads write and a demodulator designs with, read once per
// block by DemodulateBlock after it has taken the block's redesign flag.
struct TDemodSettings {
    bool Redesign = false;   // the redesign flag was set (DemodulateBlock has cleared it)
    int32_t PassLow = 0;     // Hz from the carrier
    int32_t PassHigh = 0;    // Hz from the carrier
    float CWPitch = 600.0f;  // Hz
    bool DeEmphasisOn = true;
    bool DenoiserOn = false;
};

// What a demodulator reads besides TSDR, snapshotted once per block by the block chain
// (Settings by DemodulateBlock).
struct TDemodContext {
    TModeFlags& PassbandChanged;      // the spectrum window's redesign flags
    int32_t Mode = ModeUSB;           // the block's mode (TSDR::Mode read once)
    float AgcThreshold = 0.0f;        // thr of the AGCThr gauge (AgcThreshold)
    bool SquelchOn = false;           // the advanced window's Squelch button is down
    int32_t EcssSideband = 0;         // 0 both, 1 lower, 2 upper
    float SMeterCorrectionDb = 0.0f;  // FrontEndCorrectionDb of the dongle's gains
    TDemodSettings Settings{};
};

constexpr double DemodRateHz = 24000.0;

// The demodulators design and demodulate with context.Settings (as DemodulateBlock fills it) and
// context.Mode; none reads TSDR::Mode or the passband fields of TSDR.
bool DemodUSB(TSDR& sdr, const TDemodContext& context, tvipp::Cf32* bins, float* audio);
bool DemodLSB(TSDR& sdr, const TDemodContext& context, tvipp::Cf32* bins, float* audio);
// Band-pass CWPitch - PassHigh .. CWPitch + PassHigh of the upper side; calls DesignCWPeak
// after each redesign.
bool DemodCW(TSDR& sdr, const TDemodContext& context, tvipp::Cf32* bins, float* audio);
// Low-pass to PassHigh (both sidebands), envelope, DC blocker (pole 0.9), AGC x 1.5, then the
// audio one-pole low-pass PostPole / PostGain.
bool DemodAM(TSDR& sdr, const TDemodContext& context, tvipp::Cf32* bins, float* audio);
// The locked ECSS path: both sidebands summed (EcssSideband 0), the lower (1) or the upper (2),
// then the audio one-pole low-pass. The block chain calls DemodAM instead while CarrierLocked is
// false.
bool DemodECSS(TSDR& sdr, const TDemodContext& context, tvipp::Cf32* bins, float* audio);
// 5500 Hz channel filter, normalised discriminator over 7 samples, squelch gate, DC blocker,
// de-emphasis when DeEmphasisOn, 512-tap audio band-pass PassLow (or 2.4 Hz without
// de-emphasis) .. PassHigh.
bool DemodFM(TSDR& sdr, const TDemodContext& context, tvipp::Cf32* bins, float* audio);

// The demodulator of `mode` (AM ... CW, the block's mode, context.Mode) on one block's
// spectrum, ECSS going to DemodAM while CarrierLocked is false: takes that demodulator's
// redesign flag, then reads its settings (context.Settings is ignored), then demodulates. False
// when the demodulator fails or the mode is none of the six (nothing is then taken or changed).
bool DemodulateBlock(TSDR& sdr, const TDemodContext& context, int32_t mode, tvipp::Cf32* bins,
                     float* audio);

// Second-order low-pass, unity gain at DC, -3 dB near 1.8 kHz at 24000 Hz; 512 samples in place.
void DeEmphasize(TSDR& sdr, float* audio);

// The audio one-pole low-pass of AM and ECSS over 512 samples in place, carried across blocks
// in PostLast: a[n] = a[n] PostGain + a[n-1] PostPole.
void ApplyPostLowpass(TSDR& sdr, float* audio);

// The ECSS carrier tracker, once per decimated block in AM and ECSS (mode), on the 512 new
// samples before they enter the FFT window: through the narrow (24 Hz, when locked) or the wide
// (1200 Hz) carrier filter, phase steps averaged into CarrierError (Hz per input block) and
// CarrierLocked = |CarrierError| < 0.055. In AM it clears both.
void TrackCarrier(TSDR& sdr, int32_t mode, const tvipp::Cf32* block);
