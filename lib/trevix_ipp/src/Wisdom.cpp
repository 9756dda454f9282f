// FFTW wisdom kept in a file from one program run to the next.
//
// The file holds FFTW's own text form of the process's wisdom. It is read once, at start-up,
// and written back whole when a plan was measured since (the planner notes it: every measured
// plan is first asked of the wisdom alone) and the process's wisdom then differs from what the
// file holds: through a temporary file in the same folder and a rename, so a reader (another
// instance of the program, or this one after a crash) finds the old file or the new one, never half
// of one. FFTW imports a text completely or not at all, so a file it cannot read (another
// program's, another precision's, cut short or garbled) leaves the planner as it was; the plans
// are then measured afresh and the next save replaces the file.
#include <fcntl.h>
#include <fftw3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Planner.h"
#include "trevix_ipp/Ipp.h"

namespace tvipp {

namespace {

// A wisdom file of this process is a few kilobytes; anything far larger is not one.
constexpr std::size_t MaxWisdomBytes = 1 << 22;

// The file in use and the text it holds as far as this process knows ("" when unknown: missing,
// unreadable or refused); current: the process's wisdom holds nothing beyond it unless a plan
// was measured since (TakeWisdomGrown). Guarded by FileLock, which is never held with the
// planner lock.
struct TWisdomFile {
    std::string path;
    std::string saved;
    bool current = false;
};
TWisdomFile& File() {
    static TWisdomFile file;
    return file;
}
std::mutex& FileLock() {
    static std::mutex lock;
    return lock;
}

bool ReadWhole(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;  // tried again at the next save
    text.clear();
    char buffer[8192];
    bool ok = true;
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > MaxWisdomBytes) {
            ok = false;
            break;
        }
    }
    close(fd);
    // FFTW reads up to the first NUL: a text with one inside is not what it would import.
    return ok && text.find('\0') == std::string::npos;
}

bool WriteWhole(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Whether two wisdom texts hold the same entries: FFTW writes one entry per line, in the order
// of its hash table, which differs from process to process for the same wisdom.
bool SameEntries(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    const auto lines = [](const std::string& text) {
        std::vector<std::string_view> result;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            result.emplace_back(text.data() + at, end - at);
            at = end + 1;
        }
        std::sort(result.begin(), result.end());
        return result;
    };
    return lines(a) == lines(b);
}

// The process's wisdom as text (planner lock held); "" when FFTW cannot give it.
std::string ExportText() {
    char* text = fftwf_export_wisdom_to_string();
    if (text == nullptr) return {};
    std::string result(text);
    std::free(text);
    return result;
}

}  // namespace

std::string DefaultWisdomPath() {
    // The XDG base directory rule: $XDG_CACHE_HOME when it is an absolute path, else
    // $HOME/.cache.
    std::filesystem::path base;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') return {};
        base = std::filesystem::path(home) / ".cache";
    }
    return (base / "trevix-plus" / "fftw-wisdom").string();
}

bool UseWisdomFile(const std::string& path) {
    std::string text;
    const bool read = !path.empty() && ReadWhole(path, text);
    bool imported = false;
    {
        std::lock_guard<std::mutex> guard(PlannerLock());
        fftwf_import_system_wisdom();
        imported = read && fftwf_import_wisdom_from_string(text.c_str()) != 0;
    }
    std::lock_guard<std::mutex> guard(FileLock());
    File().path = path;
    // What the file holds (this program wrote it in the form it exports): unchanged wisdom then
    // writes nothing, and needs no export to tell. A file that was not taken is to be replaced.
    File().saved = imported ? std::move(text) : std::string();
    File().current = imported;
    return imported;
}

bool SaveWisdom() {
    bool current = false;
    {
        std::lock_guard<std::mutex> guard(FileLock());
        if (File().path.empty()) return true;
        current = File().current;
    }
    std::string text;
    {
        std::lock_guard<std::mutex> guard(PlannerLock());
        // Nothing measured since the file was read or written: nothing to write.
        if (!TakeWisdomGrown() && current) return true;
        text = ExportText();
    }
    std::lock_guard<std::mutex> guard(FileLock());
    TWisdomFile& file = File();
    if (file.path.empty()) return true;
    // Any failure below leaves the file to be written at the next save.
    file.current = false;
    if (text.empty()) return false;
    if (SameEntries(text, file.saved)) {
        file.current = true;
        return true;
    }
    const std::filesystem::path target(file.path);
    std::error_code error;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
    std::string temporary = file.path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    bool ok = WriteWhole(fd, text) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), file.path.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    file.saved = text;
    file.current = true;
    return true;
}

}  // namespace tvipp
