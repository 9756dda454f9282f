// libFuzzer target for the I/Q WAV reader: the input as a file, OpenForReading, then ReadBlock
// to the end of the data, as playback would. The same bytes are also there as "b.wav" beside
// it, so that a next-file name can lead into a chain (and back to itself).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "recording/WavIO.h"

namespace {

struct SilentSink : TMessageSink {
    void Fatal(const std::string&) override {}
    void Warning(const std::string&) override {}
};

const std::string& Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/trevix-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) std::abort();
        return std::string(made);
    }();
    return folder;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentSink sink;
    SetMessageSink(&sink);
    const std::string a = Folder() + "/a.wav", b = Folder() + "/b.wav";
    Write(a, data, size);
    Write(b, data, size);

    Relaxed<int32_t> pll(145800000), bits(16);
    Relaxed<bool> loop(false);
    TRecordEnv env{Folder() + "/", [] { return TSystemTime{2014, 3, 1, 3, 14, 5, 9, 0}; }, &pll};
    TWavIO reader(TWavIOLinks{env, bits, loop});
    if (reader.OpenForReading(a) == 1) return 0;
    std::vector<int32_t> i(512), q(512);
    // The data of two files of this size holds fewer frames than this: more would be a loop.
    const size_t limit = 2 * size / 512 + 4;
    for (size_t blocks = 0;; ++blocks) {
        if (blocks > limit) std::abort();
        const int n = reader.ReadBlock(i.data(), q.data(), 512);
        for (int k = 0; k < n; ++k) {
            if (i[k] < -8388608 || i[k] > 8388607 || q[k] < -8388608 || q[k] > 8388607)
                std::abort();
        }
        if (n < 512) break;
    }
    reader.Rewind();
    reader.SeekFraction(0.5);
    reader.ReadBlock(i.data(), q.data(), 512);
    return 0;
}
