// Test helper: walks an MPEG audio layer III stream frame by frame from its first byte (ISO/IEC
// 11172-3 and 13818-3 headers, MPEG 2.5 included) and stops at the first byte that is not a
// frame header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct TMp3Frame {
    enum Version { Mpeg1, Mpeg2, Mpeg25 };
    std::size_t offset = 0;
    std::size_t length = 0;
    Version version = Mpeg1;
    int layer = 0;
    bool crc = false;  // protection bit 0: a 16-bit CRC follows the header
    int bitrateKbps = 0;
    int sampleRate = 0;
    bool mono = false;
};

inline std::vector<TMp3Frame> ParseMp3Frames(const std::vector<uint8_t>& s) {
    static const int rates1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int rates2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int hz[3][3] = {
        {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    std::vector<TMp3Frame> frames;
    std::size_t p = 0;
    while (p + 4 <= s.size()) {
        const uint32_t h = static_cast<uint32_t>(s[p]) << 24 |
                           static_cast<uint32_t>(s[p + 1]) << 16 |
                           static_cast<uint32_t>(s[p + 2]) << 8 | s[p + 3];
        if ((h >> 21) != 0x7FF) break;
        const int v = (h >> 19) & 3, layerBits = (h >> 17) & 3;
        const int br = (h >> 12) & 15, sr = (h >> 10) & 3;
        if (v == 1 || layerBits != 1 || br == 0 || br == 15 || sr == 3) break;  // layer III only
        TMp3Frame f;
        f.offset = p;
        f.version = v == 3 ? TMp3Frame::Mpeg1 : v == 2 ? TMp3Frame::Mpeg2 : TMp3Frame::Mpeg25;
        f.layer = 3;
        f.crc = ((h >> 16) & 1) == 0;
        f.bitrateKbps = f.version == TMp3Frame::Mpeg1 ? rates1[br] : rates2[br];
        f.sampleRate = hz[f.version][sr];
        f.mono = ((h >> 6) & 3) == 3;
        const int slots = f.version == TMp3Frame::Mpeg1 ? 144 : 72;
        f.length =
            static_cast<std::size_t>(slots * f.bitrateKbps * 1000 / f.sampleRate) + ((h >> 9) & 1);
        if (p + f.length > s.size()) break;
        frames.push_back(f);
        p += f.length;
    }
    return frames;
}

// A Xing or Info header (a VBR header) lives inside the first frame.
inline bool HasVbrHeader(const std::vector<uint8_t>& s, const TMp3Frame& first) {
    for (std::size_t i = first.offset; i + 4 <= first.offset + first.length; ++i) {
        if (std::memcmp(&s[i], "Xing", 4) == 0 || std::memcmp(&s[i], "Info", 4) == 0) return true;
    }
    return false;
}
