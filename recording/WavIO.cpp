#include "recording/WavIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/Messages.h"
#include "recording/Calendar.h"

namespace {

constexpr int32_t FormatPcm = 1;
constexpr int32_t FormatFloat = 3;
constexpr int32_t FormatExtensible = 0xFFFE;
// The sub-format GUID of the extensible form after its first two bytes (the format code):
// {xxxx0000-0000-0010-8000-00AA00389B71}.
constexpr uint8_t SubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}
void PutTime(uint8_t* p, const TSystemTime& t) {
    const uint16_t f[8] = {t.Year, t.Month,  t.DayOfWeek, t.Day,
                           t.Hour, t.Minute, t.Second,    t.Milliseconds};
    for (int k = 0; k < 8; ++k) Put16(p + 2 * k, f[k]);
}
bool IdIs(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Reads up to count bytes at offset; returns the bytes read (short only at the end or on error).
int64_t PreadAll(int fd, void* buffer, int64_t count, int64_t offset) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, static_cast<uint8_t*>(buffer) + done,
                                  static_cast<size_t>(count - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

bool PwriteAll(int fd, const void* buffer, std::size_t count, off_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, static_cast<const uint8_t*>(buffer) + done, count - done,
                                   offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A chunk id is four printable ASCII characters.
bool LooksLikeId(int fd, int64_t pos, int64_t fileSize) {
    uint8_t id[4];
    if (pos < 0 || pos + 4 > fileSize || PreadAll(fd, id, 4, pos) != 4) return false;
    return std::all_of(id, id + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

// Where the chunk after one ending at `end` starts: RIFF pads odd chunks to an even size with a
// zero byte, but some writers leave the pad byte out; the next chunk starts at `end` itself when
// the byte there is not a zero and opens a chunk id.
int64_t NextChunk(int fd, int64_t end, int64_t fileSize) {
    if ((end & 1) == 0) return end;
    uint8_t pad = 0;
    if (PreadAll(fd, &pad, 1, end) == 1 && pad != 0 && LooksLikeId(fd, end, fileSize)) return end;
    return end + 1;
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithMp3(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return tail == ".mp3";
}

std::string Format(const char* format, const std::string& s) {
    char text[1024];
    std::snprintf(text, sizeof text, format, s.c_str());
    return text;
}

// ---- sample conversion --------------------------------------------------------------------------
// Each takes `frames` frames of `step` bytes from p and writes I (the frame's first sample) and
// Q (the sample at byte `second` of the frame; 0 for a mono file) at 24-bit scale. The loops have
// no calls and no branches, and __restrict tells the compiler that the byte buffer and the blocks
// do not overlap: the vectoriser (this file is built with its full cost model) takes the stereo
// 16-bit and the 8-bit loops at the SSE2 baseline; the strided 16-, 24- and 32-bit loops stay
// scalar there (their byte shuffles need SSSE3).

int16_t Load16(const uint8_t* s) {
    if constexpr (std::endian::native == std::endian::little) {
        int16_t v;
        std::memcpy(&v, s, 2);
        return v;
    } else {
        return static_cast<int16_t>(Get16(s));
    }
}

// The signed 3-byte sample, sign-extended.
int32_t Load24(const uint8_t* s) {
    const uint32_t u = static_cast<uint32_t>(s[0]) << 8 | static_cast<uint32_t>(s[1]) << 16 |
                       static_cast<uint32_t>(s[2]) << 24;
    return static_cast<int32_t>(u) >> 8;
}

// The common case: the dongle's stereo 16-bit frames, a sample shifted left by 8. On a
// little-endian machine a frame is one 32-bit word, I in its low half: I moves to the top and
// both come down by 8 with their sign (two shifts and a mask per four frames in SSE2).
void ConvertStereo16(const uint8_t* __restrict p, int frames, int32_t* __restrict i,
                     int32_t* __restrict q) {
    if constexpr (std::endian::native == std::endian::little) {
        for (int k = 0; k < frames; ++k) {
            uint32_t w;
            std::memcpy(&w, p + 4 * k, 4);
            i[k] = static_cast<int32_t>(w << 16) >> 8;
            q[k] = static_cast<int32_t>(w & 0xFFFF0000u) >> 8;
        }
    } else {
        for (int k = 0; k < frames; ++k) {
            i[k] = Load16(p + 4 * k) * 256;
            q[k] = Load16(p + 4 * k + 2) * 256;
        }
    }
}

void Convert16(const uint8_t* __restrict p, int frames, int step, int second, int32_t* __restrict i,
               int32_t* __restrict q) {
    for (int k = 0; k < frames; ++k) {
        i[k] = Load16(p + step * k) * 256;
        q[k] = Load16(p + step * k + second) * 256;
    }
}

void Convert24(const uint8_t* __restrict p, int frames, int step, int second, int32_t* __restrict i,
               int32_t* __restrict q) {
    for (int k = 0; k < frames; ++k) {
        i[k] = Load24(p + step * k);
        q[k] = Load24(p + step * k + second);
    }
}

// Unsigned bytes around 128: (b - 128) as a 16-bit sample (x 256), then to 24-bit scale.
void Convert8(const uint8_t* __restrict p, int frames, int step, int second, int32_t* __restrict i,
              int32_t* __restrict q) {
    for (int k = 0; k < frames; ++k) {
        i[k] = (static_cast<int32_t>(p[step * k]) - 128) * 65536;
        q[k] = (static_cast<int32_t>(p[step * k + second]) - 128) * 65536;
    }
}

// 32-bit integers: the top 24 bits.
void Convert32(const uint8_t* __restrict p, int frames, int step, int second, int32_t* __restrict i,
               int32_t* __restrict q) {
    for (int k = 0; k < frames; ++k) {
        i[k] = static_cast<int32_t>(Get32(p + step * k)) >> 8;
        q[k] = static_cast<int32_t>(Get32(p + step * k + second)) >> 8;
    }
}

// 32-bit floats x 8388607, truncated; NaN reads as 0, anything beyond full scale (infinities
// included) is clipped.
int32_t FloatSample(const uint8_t* s) {
    float f;
    std::memcpy(&f, s, 4);
    const double v = static_cast<double>(f) * 8388607.0;
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -8388607.0, 8388607.0));
}

void ConvertFloat(const uint8_t* p, int frames, int step, int second, int32_t* i, int32_t* q) {
    for (int k = 0; k < frames; ++k) {
        i[k] = FloatSample(p + step * k);
        q[k] = FloatSample(p + step * k + second);
    }
}

}  // namespace

struct TWavIO::TReadInfo {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    int64_t fileSize = 0;
    bool hasRcvr = false, hasAuxi = false, hasAuxiNext = false;
    std::array<uint8_t, 8 + RcvrDataBytes> rcvr{};
    std::array<uint8_t, 8 + AuxiDataBytes> auxi{};
    int32_t formatTag = 0, channels = 0, rate = 0, blockAlign = 0, bits = 0;
    int64_t dataStart = 0, dataLength = 0;

    TReadInfo() = default;
    TReadInfo(const TReadInfo&) = delete;
    TReadInfo& operator=(const TReadInfo&) = delete;
    ~TReadInfo() {
        if (fd >= 0) ::close(fd);
    }
};

TWavIO::TWavIO(const TWavIOLinks& links) : links_(links) {}

TWavIO::~TWavIO() {
    CloseWriter("");
    CloseFd();
}

// ---- writing ----------------------------------------------------------------------------------

bool TWavIO::OpenForWriting(const std::string& name, TCreate create) {
    std::lock_guard<std::mutex> lock(writerLock_);
    if (writerFd_ >= 0) CloseLocked("");
    nextName_.clear();
    return OpenLocked(name, create);
}

bool TWavIO::OpenLocked(const std::string& name, TCreate create) {
    int fd = -1;
    bool mp3 = false;
    if (!CreateLocked(name, fd, header_, mp3, create)) return false;
    writerFd_ = fd;
    writerName_ = name;
    isMp3_ = mp3;
    return true;
}

bool TWavIO::CreateLocked(const std::string& name, int& fd,
                          std::array<uint8_t, HeaderBytes>& header, bool& mp3, TCreate create) {
    // A new file only: a name that exists already (another recording started within the same
    // second, a file the user keeps) is never truncated.
    const int how = create == TCreate::Replace ? O_TRUNC : O_EXCL;
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | how | O_CLOEXEC, 0644);
    lastCreateExisted_ = fd < 0 && errno == EEXIST;
    if (fd < 0) return false;
    mp3 = EndsWithMp3(name);
    if (mp3) return true;

    const int32_t bits = links_.RecordBits;
    const uint32_t blockAlign = static_cast<uint32_t>(2 * bits / 8);
    header.fill(0);
    uint8_t* h = header.data();
    std::memcpy(h, "RIFF", 4);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    Put32(h + 16, 16);
    Put16(h + 20, FormatPcm);
    Put16(h + 22, 2);
    Put32(h + 24, InputRate);
    Put32(h + 28, InputRate * blockAlign);
    Put16(h + 32, blockAlign);
    Put16(h + 34, static_cast<uint32_t>(bits));
    std::memcpy(h + 36, "auxi", 4);
    Put32(h + 40, AuxiDataBytes);
    PutTime(h + 44, links_.Env.Clock ? links_.Env.Clock() : SystemTimeNow());
    Put32(h + 76,
          links_.Env.PLLfreq != nullptr ? static_cast<uint32_t>(links_.Env.PLLfreq->load()) : 0);
    std::memcpy(h + 208, "data", 4);

    if (!WriteAllFd(fd, h, 12) || !WriteAllFd(fd, h + 12, 24) || !WriteAllFd(fd, h + 36, 172) ||
        !WriteAllFd(fd, h + 208, 8)) {
        // What was made here, cut short, goes again.
        ::close(fd);
        ::unlink(name.c_str());
        fd = -1;
        return false;
    }
    return true;
}

bool TWavIO::WriteAllFd(int fd, const void* data, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, static_cast<const uint8_t*>(data) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool TWavIO::WriteAllLocked(const void* data, std::size_t count) {
    return WriteAllFd(writerFd_, data, count);
}

bool TWavIO::WriteIQ(const int32_t* iBlock, const int32_t* qBlock, int frames) {
    TWriteResult result = TWriteResult::Failed;
    {
        std::lock_guard<std::mutex> lock(writerLock_);
        if (writerFd_ < 0 || isMp3_) return false;
        // The width of the file being written, fixed when it was opened.
        const int bits = Get16(header_.data() + 34);
        frames = std::clamp(frames, 0, BlockFrames);
        uint8_t* p = convert_.data();
        if (bits == 16) {
            for (int k = 0; k < frames; ++k, p += 4) {
                Put16(p, static_cast<uint32_t>(iBlock[k] >> 8));
                Put16(p + 2, static_cast<uint32_t>(qBlock[k] >> 8));
            }
        } else if (bits == 24) {
            for (int k = 0; k < frames; ++k, p += 6) {
                const uint32_t i = static_cast<uint32_t>(iBlock[k]);
                const uint32_t q = static_cast<uint32_t>(qBlock[k]);
                p[0] = static_cast<uint8_t>(i);
                p[1] = static_cast<uint8_t>(i >> 8);
                p[2] = static_cast<uint8_t>(i >> 16);
                p[3] = static_cast<uint8_t>(q);
                p[4] = static_cast<uint8_t>(q >> 8);
                p[5] = static_cast<uint8_t>(q >> 16);
            }
        } else {
            return false;
        }
        result = WriteBytesLocked(convert_.data(), static_cast<int32_t>(p - convert_.data()));
    }
    if (result == TWriteResult::SplitFailed) ShowWarning("Unable to create a new output WAV file");
    return result == TWriteResult::Ok;
}

bool TWavIO::WriteBytes(const void* buffer, int32_t count) {
    TWriteResult result;
    {
        std::lock_guard<std::mutex> lock(writerLock_);
        result = WriteBytesLocked(buffer, count);
    }
    if (result == TWriteResult::SplitFailed) ShowWarning("Unable to create a new output WAV file");
    return result == TWriteResult::Ok;
}

TWavIO::TWriteResult TWavIO::WriteBytesLocked(const void* buffer, int32_t count) {
    if (writerFd_ < 0 || count < 0 || (count > 0 && buffer == nullptr)) return TWriteResult::Failed;
    if (count == 0) return TWriteResult::Ok;
    if (!WriteAllLocked(buffer, static_cast<std::size_t>(count))) return TWriteResult::Failed;
    if (isMp3_) return TWriteResult::Ok;
    uint8_t* h = header_.data();
    const uint32_t riff = Get32(h + 4) + static_cast<uint32_t>(count);
    Put32(h + 4, riff);
    Put32(h + 212, Get32(h + 212) + static_cast<uint32_t>(count));
    if (static_cast<int64_t>(riff) > links_.SplitBytes) {
        // The recording continues in a new file, which this one names once it exists: a
        // continuation that could not be made is not named, and this file ends the recording.
        int fd = -1;
        bool mp3 = false;
        std::array<uint8_t, HeaderBytes> header{};
        std::string next;
        for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
            next = MakeRecordName(links_.Env, ".wav");
            if (!CreateLocked(next, fd, header, mp3) && !lastCreateExisted_) break;
        }
        if (fd < 0) {
            nextName_.clear();
            CloseLocked("");
            return TWriteResult::SplitFailed;
        }
        nextName_ = next;
        CloseLocked(nextName_);
        writerFd_ = fd;
        header_ = header;
        writerName_ = next;
        isMp3_ = mp3;
    }
    return TWriteResult::Ok;
}

bool TWavIO::CloseWriter(const char* nextName) {
    std::lock_guard<std::mutex> lock(writerLock_);
    return CloseLocked(nextName != nullptr ? nextName : "");
}

bool TWavIO::WriterOpen() const {
    std::lock_guard<std::mutex> lock(writerLock_);
    return writerFd_ >= 0;
}

bool TWavIO::CloseLocked(const std::string& nextName) {
    if (writerFd_ < 0) return false;
    bool ok = true;
    if (!isMp3_) {
        uint8_t* h = header_.data();
        PutTime(h + 60, links_.Env.Clock ? links_.Env.Clock() : SystemTimeNow());
        Put32(h + 4, Get32(h + 4) + 208);
        // The full path when it fits the field with its NUL, else the base name (readers look
        // for a continuation in the folder of the file they play); empty when neither fits.
        std::string field = nextName;
        if (field.size() >= NextNameBytes) field = BaseName(field);
        if (field.size() >= NextNameBytes) field.clear();
        std::memset(h + 112, 0, NextNameBytes);
        std::memcpy(h + 112, field.data(), field.size());
        ok = PwriteAll(writerFd_, h + 4, 4, 4) && PwriteAll(writerFd_, h + 60, 16, 60) &&
             PwriteAll(writerFd_, h + 112, NextNameBytes, 112) &&
             PwriteAll(writerFd_, h + 212, 4, 212);
    }
    ok = ::close(writerFd_) == 0 && ok;
    writerFd_ = -1;
    return ok;
}

// ---- reading ----------------------------------------------------------------------------------

int64_t TWavIO::ParseFile(const std::string& name, TReadInfo& info, bool report) {
    const auto warn = [report](const std::string& text) {
        if (report) ShowWarning(text);
    };
    // Non-blocking, so that a FIFO in place of a file cannot stall the open.
    info.fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (info.fd < 0) return ParseError;
    struct stat st {};
    if (::fstat(info.fd, &st) != 0 || !S_ISREG(st.st_mode)) return ParseError;
    info.device = st.st_dev;
    info.inode = st.st_ino;
    info.fileSize = st.st_size;
    const int fd = info.fd;
    const int64_t size = info.fileSize;

    // The RIFF header, the "fmt " chunk's header and its first 16 bytes.
    uint8_t head[36];
    bool shapeOk = PreadAll(fd, head, 36, 0) == 36 && IdIs(head, "RIFF") &&
                   IdIs(head + 8, "WAVE") && IdIs(head + 12, "fmt ");
    const uint32_t fmtSize = Get32(head + 16);
    if (shapeOk) {
        shapeOk = fmtSize >= 16;
        info.formatTag = Get16(head + 20);
        info.channels = Get16(head + 22);
        info.rate = static_cast<int32_t>(std::min<uint32_t>(Get32(head + 24), INT32_MAX));
        info.blockAlign = Get16(head + 32);
        info.bits = Get16(head + 34);
    }
    if (shapeOk && info.formatTag == FormatExtensible && fmtSize >= 40) {
        // The extensible form: the real format code opens the sub-format GUID at byte 24.
        uint8_t ext[16];
        if (PreadAll(fd, ext, 16, 44) == 16 && std::memcmp(ext + 2, SubFormatTail, 14) == 0) {
            info.formatTag = Get16(ext);
        }
    }

    // The chunk walk, up to the "data" chunk.
    bool haveData = false;
    int64_t pos = shapeOk ? NextChunk(fd, 20 + static_cast<int64_t>(fmtSize), size) : size;
    while (pos + 8 <= size) {
        uint8_t ch[8];
        if (PreadAll(fd, ch, 8, pos) != 8) break;
        const int64_t chunkSize = Get32(ch + 4);
        if (IdIs(ch, "data")) {
            haveData = true;
            info.dataStart = pos + 8;
            // A recording that was never closed says 0; a size beyond the end of the file is a
            // truncated file. Either way the data runs to the end; otherwise chunks that follow
            // the data are not played.
            const int64_t rest = size - info.dataStart;
            info.dataLength = chunkSize != 0 && chunkSize <= rest ? chunkSize : rest;
            break;
        }
        if (IdIs(ch, "rcvr")) {
            info.hasRcvr = true;
            info.rcvr.fill(0);
            // Only the buffer's worth; the rest of a larger chunk is skipped.
            const int64_t want = std::min<int64_t>(8 + chunkSize, info.rcvr.size());
            PreadAll(fd, info.rcvr.data(), want, pos);
        } else if (IdIs(ch, "auxi") &&
                   (chunkSize == AuxiShortDataBytes || chunkSize == AuxiDataBytes)) {
            info.hasAuxi = chunkSize == AuxiShortDataBytes;
            info.hasAuxiNext = chunkSize == AuxiDataBytes;
            info.auxi.fill(0);
            PreadAll(fd, info.auxi.data(), 8 + chunkSize, pos);
        }
        pos = NextChunk(fd, pos + 8 + chunkSize, size);
    }

    // The checks, in this order.
    if (!shapeOk || !haveData) {
        warn(Format("%s : is not a supported WAV file", name));
        return ParseError;
    }
    if (info.formatTag != FormatPcm && info.formatTag != FormatFloat) {
        warn(Format("%s : is not an uncompressed PCM file", name));
        return ParseError;
    }
    const int32_t bits = info.bits;
    if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        (info.formatTag == FormatFloat && bits != 32)) {
        char text[1024];
        std::snprintf(text, sizeof text, "%s : Unsupported sample format (%d bits per sample)",
                      name.c_str(), static_cast<int>(bits));
        warn(text);
        return ParseError;
    }
    // A frame must be what its channels make, and 512 of them must fit the read buffer.
    if (info.channels == 0 || info.blockAlign != info.channels * bits / 8 ||
        info.blockAlign > MaxBlockAlign) {
        warn(Format("%s : is not a supported WAV file", name));
        return ParseError;
    }
    if (info.rate != InputRate && info.rate != AltInputRate) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "%d : Unsupported sample rate (this versione supports only %d sample/sec )",
                      static_cast<int>(info.rate), InputRate);
        warn(text);
        return ParseError;
    }

    if (info.hasRcvr) return Get32(info.rcvr.data() + 8);
    if (info.hasAuxi || info.hasAuxiNext) return Get32(info.auxi.data() + 8 + 32);
    return 0;
}

void TWavIO::CloseFd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    bufferStart_ = bufferEnd_ = 0;
}

void TWavIO::Commit(TReadInfo& info) {
    CloseFd();
    fd_ = info.fd;
    info.fd = -1;
    HasRcvr = info.hasRcvr;
    HasAuxi = info.hasAuxi;
    HasAuxiNext = info.hasAuxiNext;
    rcvr_ = info.rcvr;
    auxi_ = info.auxi;
    FormatTag = info.formatTag;
    Channels = info.channels;
    FramesPerSecond = info.rate;
    BlockAlign = info.blockAlign;
    BitsPerSample = info.bits;
    DataStart = info.dataStart;
    DataLength = info.dataLength;
    dataEnd_ = info.dataStart + info.dataLength;
    // Room to read ahead ReadAheadBytes in whole blocks (kept for the reader's life).
    const std::size_t blockBytes = static_cast<std::size_t>(BlockFrames) * info.blockAlign;
    const std::size_t span = std::max<std::size_t>(ReadAheadBytes / blockBytes, 1) * blockBytes;
    if (readBuffer_.size() < span) readBuffer_.resize(span);
    // Played from front to back: a recording on disk is read ahead further (only a hint).
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);

    // The start of the playback clock.
    start_ = TDate{};
    if (info.hasRcvr) {
        // Seconds since 1970 (32-bit), as local time.
        const time_t t = static_cast<int32_t>(Get32(info.rcvr.data() + 8 + 8));
        std::tm tm{};
        if (::localtime_r(&t, &tm) != nullptr) {
            start_ =
                TDate{tm.tm_year + 1900, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
        }
    } else if (info.hasAuxi || info.hasAuxiNext) {
        const uint8_t* t = info.auxi.data() + 8;
        const int month = Get16(t + 2);
        // A month outside 1..12 makes the whole start time unknown.
        if (month >= 1 && month <= 12) {
            start_ = TDate{Get16(t),     month - 1,     Get16(t + 6),
                           Get16(t + 8), Get16(t + 10), Get16(t + 12)};
        }
    }
    currentId_ = {info.device, info.inode};
    played_.assign(1, currentId_);
    readPos_ = info.dataStart;
    PlayPos = info.dataStart;
    pendingSeek_ = -1.0;
    ResetClock();
    PublishClock();
}

int64_t TWavIO::OpenForReading(const std::string& name) {
    CloseReader();
    readerName_ = name;
    TReadInfo info;
    const int64_t result = ParseFile(name, info);
    if (result == ParseError) return 1;
    Commit(info);
    chain_.assign(1, TPart{name, info.dataLength, currentId_});
    part_ = 0;
    partOffset_ = 0;
    WalkChain(name, info.auxi, info.hasAuxiNext);
    PublishChainPos();
    return result;
}

void TWavIO::CloseReader() {
    CloseFd();
    HasRcvr = false;
    HasAuxi = false;
    HasAuxiNext = false;
    chain_.clear();
    part_ = 0;
    partOffset_ = 0;
    ChainLength = 0;
    ChainPos = 0;
    ChainParts = 0;
}

std::string TWavIO::NextNameOf(const std::array<uint8_t, 8 + AuxiDataBytes>& auxi,
                               bool hasAuxiNext) {
    if (!hasAuxiNext) return "";
    const char* field = reinterpret_cast<const char*>(auxi.data() + 8 + 68);  // file offset 112
    std::size_t n = 0;
    while (n < NextNameBytes && field[n] != '\0') ++n;
    // Other receivers pad the field with spaces and no NUL.
    while (n > 0 && field[n - 1] == ' ') --n;
    return std::string(field, n);
}

std::string TWavIO::AuxiNextName() const { return NextNameOf(auxi_, HasAuxiNext); }

std::string TWavIO::ContinuationPath(const std::string& current, const std::string& next) {
    // Only by its base name, and only beside the file being played: the field is outside input
    // and may name anything, and a recording moved as a whole still plays.
    const std::string base = BaseName(next);
    if (base.empty() || base == "." || base == "..") return "";
    const std::size_t slash = current.find_last_of('/');
    return (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + base;
}

void TWavIO::WalkChain(const std::string& first, const std::array<uint8_t, 8 + AuxiDataBytes>& auxi,
                       bool hasAuxiNext) {
    // The parts as far as they can be found now, silently: a part that is missing or refused
    // is reported when playback reaches it, and ends the recording there.
    std::string current = first;
    std::string next = NextNameOf(auxi, hasAuxiNext);
    while (!next.empty() && chain_.size() < MaxParts) {
        const std::string path = ContinuationPath(current, next);
        if (path.empty()) break;
        TReadInfo info;
        if (ParseFile(path, info, false) == ParseError) break;
        const TFileId id{info.device, info.inode};
        bool seen = false;
        for (const TPart& p : chain_) seen = seen || p.Id == id;
        if (seen || info.dataLength < info.blockAlign || info.blockAlign != BlockAlign) break;
        chain_.push_back(TPart{path, info.dataLength, id});
        current = path;
        next = NextNameOf(info.auxi, info.hasAuxiNext);
    }
}

void TWavIO::PublishChainPos() {
    int64_t length = 0;
    for (const TPart& p : chain_) length += p.DataLength;
    ChainLength = length;
    ChainParts = static_cast<int32_t>(chain_.size());
    ChainPos = partOffset_ + std::max<int64_t>(readPos_ - DataStart, 0);
}

double TWavIO::PlayedFraction() const {
    const int64_t length = ChainLength;
    if (length <= 0) return 0.0;
    return std::clamp(static_cast<double>(ChainPos) / static_cast<double>(length), 0.0, 1.0);
}

bool TWavIO::OpenPart(std::size_t index) {
    if (index >= chain_.size()) return false;
    if (index != part_ || fd_ < 0) {
        const TPart& part = chain_[index];
        TReadInfo info;
        if (ParseFile(part.Path, info) == ParseError) {
            ShowWarning(Format("File %s could not be opened for reading", part.Path));
            return false;
        }
        if (info.blockAlign != BlockAlign) return false;
        Commit(info);
        readerName_ = part.Path;
        chain_[index].DataLength = info.dataLength;
        chain_[index].Id = currentId_;
        part_ = index;
    }
    // This pass of the chain has played the parts before this one.
    partOffset_ = 0;
    played_.clear();
    for (std::size_t k = 0; k < index; ++k) {
        partOffset_ += chain_[k].DataLength;
        played_.push_back(chain_[k].Id);
    }
    played_.push_back(currentId_);
    return true;
}

bool TWavIO::OpenContinuation() {
    const std::string path = ContinuationPath(readerName_, AuxiNextName());
    if (path.empty()) return false;

    TReadInfo info;
    if (ParseFile(path, info) == ParseError) {
        ShowWarning(Format("File %s could not be opened for reading", path));
        return false;
    }
    // A chain that comes back to a file of this pass, or goes on in a file without a frame,
    // ends here as at an end of file; the reader stays on the last file that played.
    for (const auto& id : played_) {
        if (id.first == info.device && id.second == info.inode) return false;
    }
    if (info.dataLength < info.blockAlign) return false;
    const int64_t before = partOffset_ + DataLength;
    auto played = std::move(played_);
    Commit(info);
    played.push_back(currentId_);
    played_ = std::move(played);
    readerName_ = path;
    // The next part as the walk found it, or one that came since.
    const TPart part{path, info.dataLength, currentId_};
    if (part_ + 1 < chain_.size()) {
        chain_[part_ + 1] = part;
    } else {
        chain_.push_back(part);
    }
    part_ += 1;
    partOffset_ = before;
    PublishChainPos();
    return true;
}

int TWavIO::ReadFrames(int32_t* iBlock, int32_t* qBlock, int n) {
    if (fd_ < 0 || BlockAlign <= 0 || n <= 0) return 0;
    const int64_t avail = std::max<int64_t>(dataEnd_ - readPos_, 0);
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(n) * BlockAlign, avail);
    if (readPos_ < bufferStart_ || readPos_ + want > bufferEnd_) {
        // Read ahead from here, as far as the data goes, in whole blocks (Commit sized the
        // buffer).
        const int64_t blockBytes = static_cast<int64_t>(BlockFrames) * BlockAlign;
        const int64_t span = static_cast<int64_t>(readBuffer_.size()) / blockBytes * blockBytes;
        bufferStart_ = readPos_;
        bufferEnd_ = readPos_ + PreadAll(fd_, readBuffer_.data(), std::min(span, avail), readPos_);
    }
    // Fewer bytes than wanted only at the end of the file (or on a read error).
    const int64_t got = std::clamp<int64_t>(bufferEnd_ - readPos_, 0, want);
    const uint8_t* p = readBuffer_.data() + (readPos_ - bufferStart_);
    readPos_ += got;
    PlayPos = readPos_;
    const int frames = static_cast<int>(got / BlockAlign);
    ConvertFrames(p, frames, iBlock, qBlock);
    return frames;
}

void TWavIO::ConvertFrames(const uint8_t* p, int frames, int32_t* iBlock, int32_t* qBlock) const {
    const int width = BitsPerSample / 8;
    const int second = Channels >= 2 ? width : 0;  // a mono file gives I = Q
    if (FormatTag == FormatFloat) {
        ConvertFloat(p, frames, BlockAlign, second, iBlock, qBlock);
    } else if (BitsPerSample == 16 && BlockAlign == 4) {
        ConvertStereo16(p, frames, iBlock, qBlock);
    } else if (BitsPerSample == 16) {
        Convert16(p, frames, BlockAlign, second, iBlock, qBlock);
    } else if (BitsPerSample == 24) {
        Convert24(p, frames, BlockAlign, second, iBlock, qBlock);
    } else if (BitsPerSample == 8) {
        Convert8(p, frames, BlockAlign, second, iBlock, qBlock);
    } else {
        Convert32(p, frames, BlockAlign, second, iBlock, qBlock);
    }
}

int TWavIO::ReadBlock(int32_t* iBlock, int32_t* qBlock, int frames) {
    const double seek = pendingSeek_.exchange(-1.0);
    if (seek >= 0.0 && fd_ >= 0 && BlockAlign > 0 && !chain_.empty()) {
        // The part that holds x of the whole recording, and the offset into it.
        int64_t total = 0;
        for (const TPart& p : chain_) total += p.DataLength;
        int64_t target = static_cast<int64_t>(seek * static_cast<double>(total) + 0.5);
        std::size_t index = 0;
        while (index + 1 < chain_.size() && target >= chain_[index].DataLength) {
            target -= chain_[index].DataLength;
            ++index;
        }
        if (OpenPart(index)) {
            int64_t offset = std::clamp<int64_t>(target, 0, DataLength);
            offset -= offset % BlockAlign;
            readPos_ = DataStart + offset;
            PlayPos = readPos_;
            ResetClock();
        }
    }
    const int n = std::clamp(frames, 0, BlockFrames);
    int delivered = 0;
    for (bool continuation = false;; continuation = true) {
        const int got = ReadFrames(iBlock + delivered, qBlock + delivered, n - delivered);
        delivered += got;
        AdvanceClock();
        // A continuation that yields nothing ends the chain, as the end of a file does.
        if (delivered >= n || (continuation && got == 0)) break;
        // The end of this file's data: a split recording goes on in its continuation, the
        // rest of the block with it.
        if (!HasAuxiNext || !OpenContinuation()) break;
    }
    PublishChainPos();
    PublishClock();
    if (clockListener_ != nullptr) clockListener_->PlaybackClockChanged(*this);
    return delivered;
}

void TWavIO::Rewind() {
    pendingSeek_ = -1.0;
    // A split recording starts again at its first file; when that cannot be opened again,
    // the part in hand plays from its start.
    if (!OpenPart(0)) OpenPart(part_);
    readPos_ = DataStart;
    PlayPos = readPos_;
    ResetClock();
    PublishChainPos();
    PublishClock();
}

void TWavIO::SeekFraction(double x) {
    if (!(x >= 0.0 && x < 1.0)) return;
    pendingSeek_ = x;
}

void TWavIO::ResetClock() {
    now_ = start_;
    accountedSeconds_ = 0;
}

void TWavIO::AdvanceClock() {
    const int64_t bytesPerSecond = static_cast<int64_t>(BlockAlign) * FramesPerSecond;
    if (bytesPerSecond <= 0) return;
    const int64_t seconds = std::max<int64_t>(readPos_ - DataStart, 0) / bytesPerSecond;
    const int64_t delta = seconds - accountedSeconds_;
    accountedSeconds_ = seconds;
    if (delta <= 0) return;
    const TCalendarTime next = AdvanceCalendar(
        TCalendarTime{now_.year, now_.month, now_.day, now_.hour, now_.minute, now_.second}, delta);
    now_ = TDate{next.Year, next.Month, next.Day, next.Hour, next.Minute, next.Second};
}

void TWavIO::PublishClock() {
    const auto publish = [](TClock& c, const TDate& d) {
        c.Year = d.year;
        c.Month = d.month;
        c.Day = d.day;
        c.Hour = d.hour;
        c.Minute = d.minute;
        c.Second = d.second;
    };
    publish(StartClock, start_);
    publish(Clock, now_);
}

// ---- plain PCM audio --------------------------------------------------------------------------

TPcmReadResult ReadPcm16Audio(const std::string& name, TPcmAudio& audio) {
    audio = TPcmAudio{};
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return TPcmReadResult::NotWav;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    uint8_t head[12];
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || PreadAll(fd, head, 12, 0) != 12 ||
        !IdIs(head, "RIFF") || !IdIs(head + 8, "WAVE")) {
        return TPcmReadResult::NotWav;
    }
    const int64_t size = st.st_size;
    bool haveFmt = false;
    for (int64_t pos = 12; pos + 8 <= size;) {
        uint8_t ch[8];
        if (PreadAll(fd, ch, 8, pos) != 8) break;
        const int64_t chunkSize = Get32(ch + 4);
        if (IdIs(ch, "fmt ") && chunkSize >= 16) {
            uint8_t f[40] = {};
            PreadAll(fd, f, std::min<int64_t>(chunkSize, 40), pos + 8);
            audio.FormatTag = Get16(f);
            if (audio.FormatTag == FormatExtensible && chunkSize >= 40 &&
                std::memcmp(f + 26, SubFormatTail, 14) == 0) {
                audio.FormatTag = Get16(f + 24);
            }
            audio.Channels = Get16(f + 2);
            audio.FramesPerSecond =
                static_cast<int32_t>(std::min<uint32_t>(Get32(f + 4), INT32_MAX));
            audio.BitsPerSample = Get16(f + 14);
            haveFmt = true;
        } else if (IdIs(ch, "data")) {
            if (!haveFmt || audio.FormatTag != FormatPcm || audio.BitsPerSample != 16 ||
                audio.Channels == 0 || audio.FramesPerSecond <= 0) {
                return TPcmReadResult::NotPcm16;
            }
            const int64_t rest = size - (pos + 8);
            const int64_t length = chunkSize != 0 && chunkSize <= rest ? chunkSize : rest;
            const int64_t frameBytes = 2 * static_cast<int64_t>(audio.Channels);
            std::vector<uint8_t> data(static_cast<std::size_t>(length));
            const int64_t got = PreadAll(fd, data.data(), length, pos + 8);
            audio.FirstChannel.resize(static_cast<std::size_t>(got / frameBytes));
            for (std::size_t k = 0; k < audio.FirstChannel.size(); ++k) {
                audio.FirstChannel[k] =
                    Load16(data.data() + k * static_cast<std::size_t>(frameBytes));
            }
            return TPcmReadResult::Ok;
        }
        pos = NextChunk(fd, pos + 8 + chunkSize, size);
    }
    return TPcmReadResult::NotWav;
}
