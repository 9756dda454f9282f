// trevix-demod's options, for its parser and its --help text alike.
#pragma once

#include "tools/options/ToolOptions.h"

// Pure data: each row gives the long name, the value's placeholder and the help text, and the last
// one also a letter. Rows with nullptr as placeholder take no value, so ParseToolOptions refuses
// --quiet=1. The defaults and ranges in the help texts are only words; nothing here applies them,
// so they must be kept in step with the code that does. Help lines come out in the order of the
// rows.
inline constexpr TToolOption DemodOptions[] = {
    {"out", "AUDIO.wav", "where the audio goes: 16-bit stereo at 24000 Hz (required)"},
    {"mp3", "AUDIO.mp3", "also record the audio as MP3"},
    {"mode", "am|ecss|fm|lsb|usb|cw", "the mode (usb)"},
    {"tune", "HZ", "the frequency to listen to (centre +8000; LSB -5000, USB +5000, CW +3000)"},
    {"volume", "0-100", "the volume (30)"},
    {"agc", "fast|medium|slow", "the AGC's speed (slow)"},
    {"agc-threshold", "0-100", "the AGC threshold gauge (20)"},
    {"passband", "LOW:HIGH",
     "the edges, 0-12000 Hz (6000:6000; LSB 2800:220, USB 220:2800, CW 250:250)"},
    {"ecss-sideband", "both|lower|upper", "the sidebands ECSS plays (both)"},
    {"cw-pitch", "HZ", "the CW pitch, 200 to 1000 Hz (600)"},
    {"cw-peak", "off|0-1000", "the CW peak filter and its selectivity (off)"},
    {"deemphasis", "on|off", "FM de-emphasis (on)"},
    {"blanker", "off|1|2", "the noise blanker (off)"},
    {"blanker-level", "0-100", "the noise blanker's level (0)"},
    {"denoiser", "off|0-1000", "the denoiser and its level (off)"},
    {"squelch", "off|0-1000", "the FM squelch and its level (on at 300 in FM, off otherwise)"},
    {"dc-removal", "on|off", "DC removal (on)"},
    {"skew", "X", "the I/Q phase correction (0)"},
    {"qmult", "X", "the Q gain correction (1)"},
    {"quiet", nullptr, "no progress bar, no summary"},
    {"help", nullptr, "this text", 'h'},
};
