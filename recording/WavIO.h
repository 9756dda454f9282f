// TWavIO: reader and writer of the receiver's I/Q WAV files, and writer of MP3 byte streams.
//
// Files written (little-endian, offsets in bytes):
//     0 "RIFF", 4 RIFF size (data bytes + 208; 0 until closed), 8 "WAVE",
//    12 "fmt ", 16 16, 20 format 1, 22 channels 2, 24 192000 frames/s, 28 bytes/s,
//       32 block alignment (4 or 6), 34 bits per sample (16 or 24),
//    36 "auxi", 40 164, 44 start time (UTC, eight 16-bit fields), 60 stop time,
//       76 dongle frequency in Hz (unsigned 32), 80 eight zero words, 112 next file name (96 bytes,
//       NUL-terminated; empty when the recording does not continue),
//   208 "data", 212 data size (0 until closed), 216 frames: I then Q, 16 or 24 bits each.
// A recording splits when its data exceeds 2000000000 bytes (about 43 minutes at 16 bits): the
// file names its continuation, which MakeRecordName names and which is written on at once.
//
// Files read: RIFF WAVE with "fmt " first, integer PCM of 8, 16, 24 or 32 bits or 32-bit float
// (also in the extensible form), one or more channels (I from the first, Q from the second; a
// mono file gives I = Q), 192000 or 96154 frames/s (the latter played as 192000), with an
// "auxi" chunk of 68 or 164 bytes or an "rcvr" chunk for the centre frequency and the start
// time, or neither. Samples come out at 24-bit scale (a 16-bit sample shifted left by 8).
//
// Outside input is handled as such: the chunk walk stops cleanly at sizes that point past the
// end, honours RIFF pad bytes (and copes with writers that omit them), reads only what its
// buffers hold, and plays only the "data" chunk; a continuation is opened only from the folder
// of the file being played, by its base name, and never twice in one pass of a chain.
//
// Threads: the writer's calls may come from two threads (WriteIQ and a split on the input
// thread, OpenForWriting and CloseWriter on the main thread): a lock inside the writer keeps a
// block write and a close from overlapping. The reader is used by one thread at a time, except
// SeekFraction, which any thread may call while the input thread reads: it takes effect at the
// next ReadBlock. The position, the flags and the playback clock are readable from any thread.
//
// The engine reaches a TWavIO through its own interfaces (the I/Q recorder, the MP3 file writer,
// the playback source), on adapters in engine/WavLinks.h: this layer knows nothing of the engine.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Shared.h"
#include "recording/RecordName.h"

class TWavIO;

// Told after every block read, on the reading thread: the playback clock has moved.
class TPlaybackClockListener {
  public:
    virtual ~TPlaybackClockListener() = default;
    virtual void PlaybackClockChanged(const TWavIO& reader) = 0;
};

struct TWavIOLinks {
    const TRecordEnv& Env;               // program folder, UTC clock, dongle frequency
    const Relaxed<int32_t>& RecordBits;  // width of new I/Q recordings: 16 or 24
    // The transport's loop switch. Playback follows a split recording into its continuations
    // whether it loops or not: a looped recording plays every part and starts again at its
    // first file.
    const Relaxed<bool>& LoopPlayback;
    int64_t SplitBytes = 2000000000;  // data bytes after which a recording continues anew
};

class TWavIO final {
  public:
    static constexpr int BlockFrames = 512;
    static constexpr int ReadBufferBytes = 32768;
    static constexpr int MaxBlockAlign = ReadBufferBytes / BlockFrames;  // 64
    // The reader fetches this much of the data per read call (64 blocks of a 16-bit file, 0.17 s
    // of input) and hands it out block by block: one system call per 64 blocks, not per block.
    static constexpr int ReadAheadBytes = 131072;
    static constexpr int HeaderBytes = 216;
    static constexpr int NextNameBytes = 96;
    static constexpr int RcvrDataBytes = 36;
    static constexpr int AuxiDataBytes = 164;
    static constexpr int AuxiShortDataBytes = 68;
    static constexpr int InputRate = 192000;
    static constexpr int AltInputRate = 96154;  // accepted, played as InputRate

    explicit TWavIO(const TWavIOLinks& links);
    ~TWavIO();
    TWavIO(const TWavIO&) = delete;
    TWavIO& operator=(const TWavIO&) = delete;

    // ---- writing ----------------------------------------------------------------------------
    // Creates the file, which must not exist yet (an existing file is never replaced). A name
    // ending in ".mp3" is a plain byte stream without header. Otherwise the 216-byte header
    // goes out in four writes (0-11, 12-35, 36-207, 208-215) with the start time and the
    // dongle frequency of now. False when the file cannot be created (LastCreateExisted tells
    // whether the name was taken) or a header write is short (the file is then removed). An
    // open file is completed and closed first.
    // Replace: the tools' output files, named by the user, replace a file of that name.
    enum class TCreate { New, Replace };
    bool OpenForWriting(const std::string& name, TCreate create = TCreate::New);
    bool LastCreateExisted() const { return lastCreateExisted_; }
    // n (<= 512) frames at 24-bit scale: 16-bit files take each sample shifted right by 8, 24-bit
    // files its low three bytes. False when the write is short or RecordBits is neither.
    bool WriteIQ(const int32_t* iBlock, const int32_t* qBlock, int frames);
    // Appends bytes. A WAV file counts them in its sizes and splits past SplitBytes; a failed
    // split shows "Unable to create a new output WAV file" and returns false.
    bool WriteBytes(const void* buffer, int32_t count);
    // WAV: writes the sizes, the stop time and the next file name (the full path when it fits the
    // 96-byte field, else its base name) in place; then closes. False when an update failed or
    // no file was open.
    bool CloseWriter(const char* nextName);
    bool WriterOpen() const;
    const std::string& WriterName() const { return writerName_; }
    const std::string& NextName() const { return nextName_; }

    // ---- reading ----------------------------------------------------------------------------
    // 1 on any error (a file that cannot be opened: silently; a refused file: after ShowWarning
    // with the reason); else the centre frequency in Hz from the "rcvr" or "auxi" chunk (0 ...
    // 2^32 - 1 as the file has it), or 0 when the file has neither. A file that names 1 Hz is
    // told from an error by ReaderOpen(), which is true only when the file was opened.
    int64_t OpenForReading(const std::string& name);
    void CloseReader();
    // Reads up to `frames` (<= 512) frames into iBlock and qBlock at 24-bit scale and returns
    // the frames delivered; fewer than asked means the end of the data (of the last file of a
    // chain). Follows a split recording into its continuation without a gap. Advances the
    // playback clock.
    int ReadBlock(int32_t* iBlock, int32_t* qBlock, int frames);
    // Back to the start of the recording: the first file of a split recording (opened again
    // when another part is being played; when it cannot be, the part in hand is rewound), its
    // data start, and the clock to its start time.
    void Rewind();
    // 0 <= x < 1: to x of the whole recording (every part of a split one, by the sizes in
    // their headers), to the nearest byte and then down to a whole frame, in the part that
    // holds it; the clock as by Rewind for that part, and the next ReadBlock brings it to the
    // new position. Other values do nothing. Takes effect at the next ReadBlock.
    void SeekFraction(double x);
    // How far into the whole recording the last read got, 0 ... 1 (0 when nothing is open).
    // Any thread.
    double PlayedFraction() const;
    bool ReaderOpen() const { return fd_ >= 0; }
    const std::string& ReaderName() const { return readerName_; }
    void SetClockListener(TPlaybackClockListener* listener) { clockListener_ = listener; }

    // The played file, readable from any thread.
    Relaxed<bool> HasRcvr{false};
    Relaxed<bool> HasAuxi{false};      // 68-byte "auxi"
    Relaxed<bool> HasAuxiNext{false};  // 164-byte "auxi", with a next file name
    Relaxed<int64_t> DataStart{0};     // file offset of the first frame
    Relaxed<int64_t> DataLength{0};    // bytes of frames
    Relaxed<int64_t> PlayPos{0};       // file offset after the last read
    // The whole recording: the data bytes of every part of a split recording that could be
    // found when it was opened (or reached since), and the data bytes played before PlayPos.
    Relaxed<int64_t> ChainLength{0};
    Relaxed<int64_t> ChainPos{0};
    Relaxed<int32_t> ChainParts{0};  // files of the recording (1 when it never split)

    // Format of the played file, from its "fmt " chunk (the extensible form's sub-format as the
    // format tag).
    int32_t FormatTag = 0;
    int32_t Channels = 0;
    int32_t FramesPerSecond = 0;
    int32_t BlockAlign = 0;
    int32_t BitsPerSample = 0;

    // The playback clock: year, month 0..11, day, hour, minute, second. The start is the file's
    // start time (zero when it has none); the current value is the start plus the time played.
    struct TClock {
        Relaxed<int32_t> Year{0}, Month{0}, Day{0}, Hour{0}, Minute{0}, Second{0};
    };
    TClock StartClock;
    TClock Clock;
    // The next file name as the "auxi" chunk gives it, cut at the first NUL, trailing spaces
    // removed ("" when there is none).
    std::string AuxiNextName() const;

  private:
    // The parsed header of a file to be played.
    struct TReadInfo;
    struct TDate {
        int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    };

    // --- writing ---
    bool OpenLocked(const std::string& name, TCreate create = TCreate::New);
    // Creates a new file (never one that exists) and writes its header; false, with nothing
    // left behind, when that fails.
    bool CreateLocked(const std::string& name, int& fd, std::array<uint8_t, HeaderBytes>& header,
                      bool& mp3, TCreate create = TCreate::New);
    static bool WriteAllFd(int fd, const void* data, std::size_t count);
    bool WriteAllLocked(const void* data, std::size_t count);
    bool CloseLocked(const std::string& nextName);
    enum class TWriteResult { Ok, Failed, SplitFailed };
    TWriteResult WriteBytesLocked(const void* buffer, int32_t count);

    // --- reading ---
    static constexpr int64_t ParseError = -1;
    // ParseError, or what OpenForReading returns. report: show the refusals (the walk over a
    // chain's parts at open time is silent; the part is reported when playback reaches it).
    int64_t ParseFile(const std::string& name, TReadInfo& info, bool report = true);
    void Commit(TReadInfo& info);
    void CloseFd();
    int ReadFrames(int32_t* iBlock, int32_t* qBlock, int n);
    void ConvertFrames(const uint8_t* p, int frames, int32_t* iBlock, int32_t* qBlock) const;
    bool OpenContinuation();
    // The path of the continuation an "auxi" chunk names: its base name beside `current`; ""
    // when it names none.
    static std::string ContinuationPath(const std::string& current, const std::string& next);
    static std::string NextNameOf(const std::array<uint8_t, 8 + AuxiDataBytes>& auxi,
                                  bool hasAuxiNext);
    // The parts of the recording that follow the first, looked up at open time.
    void WalkChain(const std::string& first, const std::array<uint8_t, 8 + AuxiDataBytes>& auxi,
                   bool hasAuxiNext);
    // Makes part `index` of the chain the open file; false (nothing changed) when it cannot
    // be opened again.
    bool OpenPart(std::size_t index);
    void PublishChainPos();
    void ResetClock();
    void AdvanceClock();
    void PublishClock();

    // --- links ---
    TWavIOLinks links_;

    // --- writer ---
    mutable std::mutex writerLock_;
    int writerFd_ = -1;
    std::string writerName_;
    bool isMp3_ = false;
    std::array<uint8_t, HeaderBytes> header_{};  // sizes count the bytes written
    std::string nextName_;                       // the continuation, once split
    bool lastCreateExisted_ = false;             // the last create found the name taken
    std::array<uint8_t, BlockFrames * 6> convert_{};

    // --- reader ---
    int fd_ = -1;
    std::string readerName_;
    std::array<uint8_t, 8 + RcvrDataBytes> rcvr_{};
    std::array<uint8_t, 8 + AuxiDataBytes> auxi_{};
    int64_t readPos_ = 0;                    // next byte to read
    int64_t dataEnd_ = 0;                    // DataStart + DataLength
    std::atomic<double> pendingSeek_{-1.0};  // a SeekFraction for the next ReadBlock; < 0: none
    TDate start_, now_;
    int64_t accountedSeconds_ = 0;
    // Files of the chain played in this pass (device, inode): a continuation that comes back to
    // one of them ends the playback.
    using TFileId = std::pair<dev_t, ino_t>;
    TFileId currentId_{};
    std::vector<TFileId> played_;
    // The parts of the recording, first to last, and the one being played.
    struct TPart {
        std::string Path;
        int64_t DataLength = 0;
        TFileId Id{};
    };
    std::vector<TPart> chain_;
    std::size_t part_ = 0;
    int64_t partOffset_ = 0;  // data bytes of the parts before part_
    static constexpr std::size_t MaxParts = 4096;
    // The data from file offset bufferStart_ to bufferEnd_, read ahead in one call; allocated
    // when a file is opened, emptied when another one is.
    std::vector<uint8_t> readBuffer_;
    int64_t bufferStart_ = 0, bufferEnd_ = 0;
    TPlaybackClockListener* clockListener_ = nullptr;
};

// A plain 16-bit PCM WAV file of any rate, as sound tools write it (a speech recording that a
// signal generator modulates, for instance): its format and its first channel. The chunks are
// walked as the I/Q reader walks them ("fmt " anywhere before "data", pad bytes honoured or
// missing); a "data" size of 0 or one past the end (a streamed file) means: to the end.
struct TPcmAudio {
    int32_t FormatTag = 0, Channels = 0, FramesPerSecond = 0, BitsPerSample = 0;
    std::vector<int16_t> FirstChannel;
};
enum class TPcmReadResult {
    Ok,        // FirstChannel holds every whole frame of the data (none for an empty chunk)
    NotWav,    // cannot be read, not RIFF WAVE, or no "data" chunk
    NotPcm16,  // not 16-bit integer PCM (or no "fmt " before the data)
};
TPcmReadResult ReadPcm16Audio(const std::string& name, TPcmAudio& audio);
