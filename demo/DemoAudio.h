// The audio the demo band's stations carry, made once when the band is built: speech (the
// phrases espeak-ng spoke into WAV files at build time, or a synthetic voice when the files are
// not there), Morse keying, and the filters that turn them into the stations' baseband loops.
//
// Everything here runs at DemoAudioRate (24000 samples/s) on whole loops: a loop is periodic, so
// every filter is circular and a station plays its loop again without a seam. Plain values, one
// thread; nothing here is on the live path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr double DemoAudioRate = 24000.0;

// How many speech phrases the build makes: demo-speech-1.wav .. demo-speech-<n>.wav.
constexpr int DemoSpeechPhrases = 5;

// The file name of phrase `phrase` (1 .. DemoSpeechPhrases).
std::string DemoSpeechFileName(int phrase);

// Where the phrases are looked for, in order: `preferred` (if not empty), the folder of the
// running program, then <that folder>/../share/trevix-plus (the installed layout, and the build
// tree's share/trevix-plus for a program one folder below the build's root) and
// <that folder>/../../share/trevix-plus (the build tree's tools, two folders below).
std::vector<std::string> DemoSpeechFolders(const std::string& preferred);

// Phrase `phrase` from the first folder that holds a readable 16-bit PCM file of it, at
// DemoAudioRate, peak 1 (empty when no folder has one).
std::vector<float> LoadDemoSpeech(int phrase, const std::vector<std::string>& folders);

// A synthetic voice in place of a missing phrase: voiced syllables (a gliding pitch through
// vowel formants) in words and pauses, seconds long, peak 1; `seed` varies voice and rhythm.
std::vector<float> SyntheticSpeech(uint32_t seed, double seconds);

// Morse keying of `text` at wpm words per minute (PARIS timing), then a pause of seven word
// spaces: 0 (key up) .. 1 (key down) with raised-cosine edges of 5 ms, one loop.
std::vector<float> MorseKeying(const std::string& text, double wpm);

// One loop of speech made ready for modulation as a transmitter's speech processor does (2:1
// compression of its syllables), `silenceSeconds` of silence after it, the mean removed,
// peak 1.
std::vector<float> SpeechLoop(std::vector<float> speech, double silenceSeconds);

// Windowed-sinc (Blackman) taps, 2 half + 1 long, gain 1 at 0 Hz: a low-pass to cutoffHz at
// DemoAudioRate.
std::vector<double> DemoLowpassTaps(int half, double cutoffHz);

// y[n] = sum_t taps[t] x[(n - t + half) mod N]: a centred (zero-delay) circular filter over a
// loop.
std::vector<float> CircularFilter(const std::vector<float>& x, const std::vector<double>& taps);

// The upper sideband of a loop, lowHz .. highHz, as a complex analytic loop (re, im).
void CircularSideband(const std::vector<float>& x, double lowHz, double highHz,
                      std::vector<float>& re, std::vector<float>& im);
