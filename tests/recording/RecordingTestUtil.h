// Shared pieces of the recording tests: a builder for WAV files byte by byte and a reader rig
// that plays a file to its end (the temporary folder and message recorder: tests/support).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recording/WavIO.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"

namespace rectest {

using testsupport::MessageRecorder;
using testsupport::TempFolder;

inline void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int b = 0; b < 4; ++b) v.push_back(static_cast<uint8_t>(x >> (8 * b)));
}
inline uint32_t Get32(const std::vector<uint8_t>& v, std::size_t at) {
    return static_cast<uint32_t>(v[at]) | static_cast<uint32_t>(v[at + 1]) << 8 |
           static_cast<uint32_t>(v[at + 2]) << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}
inline uint16_t Get16(const std::vector<uint8_t>& v, std::size_t at) {
    return static_cast<uint16_t>(v[at] | v[at + 1] << 8);
}

inline std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& data,
                                  bool pad = true) {
    std::vector<uint8_t> c(id, id + 4);
    Put32(c, static_cast<uint32_t>(data.size()));
    c.insert(c.end(), data.begin(), data.end());
    if (pad && (data.size() & 1)) c.push_back(0);
    return c;
}

struct Fmt {
    uint32_t tag = 1, channels = 2, rate = 192000, blockAlign = 4, bits = 16;
};
inline std::vector<uint8_t> FmtChunk(const Fmt& f) {
    std::vector<uint8_t> d;
    Put16(d, f.tag);
    Put16(d, f.channels);
    Put32(d, f.rate);
    Put32(d, f.rate * f.blockAlign);
    Put16(d, f.blockAlign);
    Put16(d, f.bits);
    return Chunk("fmt ", d);
}

// An "auxi" chunk: start time fields (year, month, day of week, day, hour, minute, second, ms),
// centre frequency, and for 164 bytes the next file name.
inline std::vector<uint8_t> AuxiChunk(const std::vector<uint16_t>& start, uint32_t centreHz,
                                      uint32_t size = 164, const std::string& next = "",
                                      char nextFill = '\0') {
    std::vector<uint8_t> d;
    for (int k = 0; k < 8; ++k) Put16(d, k < static_cast<int>(start.size()) ? start[k] : 0);
    for (int k = 0; k < 8; ++k) Put16(d, 0);  // stop time
    Put32(d, centreHz);
    d.resize(size, 0);
    if (size >= 164) {
        for (std::size_t k = 0; k < 96; ++k) d[68 + k] = k < next.size() ? next[k] : nextFill;
    }
    return Chunk("auxi", d);
}

inline std::vector<uint8_t> Riff(const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> body{'W', 'A', 'V', 'E'};
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    std::vector<uint8_t> f{'R', 'I', 'F', 'F'};
    Put32(f, static_cast<uint32_t>(body.size()));
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// 16-bit stereo frames: I = base + k, Q = -(base + k).
inline std::vector<uint8_t> Frames16(int count, int base = 0) {
    std::vector<uint8_t> d;
    for (int k = 0; k < count; ++k) {
        Put16(d, static_cast<uint16_t>(base + k));
        Put16(d, static_cast<uint16_t>(-(base + k)));
    }
    return d;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
}

// A TWavIO with its links, as the spectrum window holds them.
struct WavRig {
    Relaxed<int32_t> pll{145800000};
    Relaxed<int32_t> recordBits{16};
    Relaxed<bool> loop{false};
    TSystemTime now{2014, 3, 1, 3, 14, 5, 9, 250};
    TRecordEnv env;
    TWavIO io;

    explicit WavRig(const std::string& folder, int64_t splitBytes = 2000000000)
        : env{folder + "/", [this] { return now; }, &pll},
          io(TWavIOLinks{env, recordBits, loop, splitBytes}) {}

    // Reads blocks of 512 until fewer come; returns all I and Q.
    void PlayToEnd(std::vector<int32_t>& i, std::vector<int32_t>& q, int maxBlocks = 1 << 20) {
        std::vector<int32_t> bi(512), bq(512);
        for (int b = 0; b < maxBlocks; ++b) {
            const int n = io.ReadBlock(bi.data(), bq.data(), 512);
            i.insert(i.end(), bi.begin(), bi.begin() + n);
            q.insert(q.end(), bq.begin(), bq.begin() + n);
            if (n < 512) return;
        }
        ADD_FAILURE() << "no end of data after " << maxBlocks << " blocks";
    }
};

}  // namespace rectest
