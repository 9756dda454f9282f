// Shared by the spectrum window's Qt tests: a band of known signals written as an I/Q recording
// (the program's own WAV format, through the WAV writer) and the window over a receiver that
// plays it (tools/trevix-spectrum's rig).
#pragma once

#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "recording/WavIO.h"
#include "tests/support/MessageRecorder.h"
// Qt's "signals" keyword would rename the library's parameters of that name.
#pragma push_macro("signals")
#undef signals
#include "tools/iqsignals/IqSignals.h"
#pragma pop_macro("signals")
#include "tools/trevix-spectrum/SpectrumRig.h"

namespace swtest {

constexpr int32_t CentreHz = 7100000;

// Two seconds of a band around 7.1 MHz: an AM station, a carrier, an SSB two-tone, a keyed CW
// signal and an FM signal over a noise floor of -75 dBFS.
inline std::vector<iqsignals::TIqSignal> BandSignals() {
    using iqsignals::TIqKind;
    std::vector<iqsignals::TIqSignal> s(6);
    s[0].Kind = TIqKind::AM;
    s[0].OffsetHz = -40000.0;
    s[0].LevelDbfs = -30.0;
    s[1].Kind = TIqKind::Carrier;
    s[1].OffsetHz = -20000.0;
    s[1].LevelDbfs = -50.0;
    s[2].Kind = TIqKind::TwoTone;
    s[2].OffsetHz = 5000.0;
    s[2].LevelDbfs = -40.0;
    s[3].Kind = TIqKind::CW;
    s[3].OffsetHz = 20000.0;
    s[3].LevelDbfs = -45.0;
    s[3].OnSeconds = 0.2;
    s[3].OffSeconds = 0.2;
    s[4].Kind = TIqKind::FM;
    s[4].OffsetHz = 50000.0;
    s[4].LevelDbfs = -35.0;
    s[5].Kind = TIqKind::Noise;
    s[5].LevelDbfs = -75.0;
    return s;
}

// Writes the band to `path`; false when the file cannot be written.
inline bool WriteBandFile(const std::string& path, double seconds = 2.0) {
    Relaxed<int32_t> pll(CentreHz);
    Relaxed<int32_t> bits(16);
    Relaxed<bool> loop(false);
    const TRecordEnv env{"", SystemTimeNow, &pll};
    TWavIO writer(TWavIOLinks{env, bits, loop});
    if (!writer.OpenForWriting(path)) return false;
    iqsignals::TIqGenerator generator(BandSignals());
    std::vector<std::complex<float>> block(512);
    std::vector<int32_t> i(512), q(512);
    const int blocks = static_cast<int>(seconds * iqsignals::SampleRateHz / 512);
    bool ok = true;
    for (int b = 0; b < blocks && ok; ++b) {
        generator.Generate(block.data(), block.size());
        iqsignals::ToIqBlocks(block.data(), block.size(), i.data(), q.data());
        ok = writer.WriteIQ(i.data(), q.data(), 512);
    }
    return writer.CloseWriter("") && ok;
}

// Messages from the window and the run, kept for the tests (GUI thread and run threads).
using RecordingSink = testsupport::MessageRecorder;

// The options of a test rig: the band file, USB, the devices eight times real time (new
// samples for every display frame, well within what the chain keeps up with).
inline TSpectrumOptions TestOptions(const std::string& file, const std::string& recordFolder) {
    TSpectrumOptions o;
    o.File = file;
    o.Mode = ModeUSB;
    o.Speed = 8.0;
    o.LockStep = true;
    o.RecordFolder = recordFolder;
    return o;
}

}  // namespace swtest
