#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace {

constexpr std::size_t npos = std::string::npos;
constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

// The name of a section header line, or false when the line is no header. A header without
// its closing bracket runs to the end of the line.
bool sectionName(std::string_view line, std::string_view& name) {
    line = trim(line);
    if (line.empty() || line.front() != '[') return false;
    line.remove_prefix(1);
    const std::size_t close = line.find(']');
    name = trim(line.substr(0, close));
    return true;
}

// The key and value of a key line, or false for headers, comments and lines without "=".
bool keyLine(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[') return false;
    const std::size_t eq = t.find('=');
    if (eq == npos) return false;
    key = trim(t.substr(0, eq));
    if (key.empty()) return false;
    value = trim(t.substr(eq + 1));
    return true;
}

// What may stand in a line of the file: line breaks and NUL become blanks.
std::string lineSafe(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    }
    return out;
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(std::size_t(n));
    }
    return true;
}

enum class TReplace { Done, Failed, NoNewFileHere };

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The new text goes to a fresh file beside the old one, is flushed to the disk, and then takes
// the old one's place: a write that fails half way (a full disk) or a crash leaves either the
// old file or the new one, whole. NoNewFileHere: the folder takes no new file (read-only).
TReplace replaceFile(const std::string& path, std::string_view text, bool exists, mode_t mode) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string temporary = path;
        temporary += ".new";
        temporary += std::to_string(::getpid());
        temporary += '-';
        temporary += std::to_string(attempt);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return errno == EACCES || errno == EPERM ? TReplace::NoNewFileHere : TReplace::Failed;
        }
        bool ok = writeAll(fd, text);
        if (ok && exists) ok = ::fchmod(fd, mode & 07777) == 0;
        ok = ok && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
        if (!ok) {
            ::unlink(temporary.c_str());
            return TReplace::Failed;
        }
        // The rename itself reaches the disk with the folder. The file is replaced already, so
        // a failure here changes nothing of the result.
        const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            (void)::fsync(folder);
            ::close(folder);
        }
        return TReplace::Done;
    }
    return TReplace::Failed;
}

// In place, as the profile functions write: a writable file in a folder that may not be
// written is still saved. Only a regular file is truncated (O_NONBLOCK: a FIFO put there
// meanwhile fails the open instead of waiting for a reader).
bool writeInPlace(const std::string& path, std::string_view text) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0;
    ok = ok && writeAll(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
    // O_NONBLOCK: the open of a FIFO for reading would otherwise wait for a writer for ever.
    const int fd = ::open(fileName_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Only a file that is not there at all may be created; any other failure (no permission,
        // a bad path) leaves the writes failing as they would on the file itself.
        writable_ = errno == ENOENT;
        loadResult_ = writable_ ? TIniLoadResult::Missing : TIniLoadResult::ReadFailed;
        return;
    }
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        loadResult_ = TIniLoadResult::ReadFailed;
    } else if (!S_ISREG(st.st_mode)) {
        loadResult_ = TIniLoadResult::NotRegularFile;
    } else if (uint64_t(st.st_size) > MaxFileSize) {
        loadResult_ = TIniLoadResult::TooLarge;
    } else {
        // One byte more than the limit tells a file that grew since fstat.
        text.resize(MaxFileSize + 1);
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                loadResult_ = TIniLoadResult::ReadFailed;
                break;
            }
            if (n == 0) break;
            got += std::size_t(n);
        }
        if (loadResult_ == TIniLoadResult::Read && got > MaxFileSize) {
            loadResult_ = TIniLoadResult::TooLarge;
        }
        text.resize(got);
    }
    ::close(fd);
    if (loadResult_ != TIniLoadResult::Read) return;
    writable_ = true;
    Parse(text);
}

TIniFile TIniFile::FromText(std::string_view text) {
    TIniFile ini;
    ini.Parse(text);
    return ini;
}

void TIniFile::Parse(std::string_view text) {
    if (text.starts_with(Utf8ByteOrderMark)) {
        byteOrderMark_ = true;
        text.remove_prefix(Utf8ByteOrderMark.size());
    }
    const std::size_t firstBreak = text.find('\n');
    if (firstBreak != npos && firstBreak > 0 && text[firstBreak - 1] == '\r') lineEnd_ = "\r\n";
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines_.emplace_back(line);
        if (lf == npos) break;
        text.remove_prefix(lf + 1);
    }
}

std::size_t TIniFile::FindSection(std::string_view section) const {
    section = trim(section);
    std::string_view name;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (sectionName(lines_[i], name) && sameName(name, section)) return i;
    }
    return npos;
}

std::size_t TIniFile::FindKey(std::size_t sectionLine, std::string_view ident) const {
    ident = trim(ident);
    std::string_view name, key, value;
    for (std::size_t i = sectionLine + 1; i < lines_.size(); ++i) {
        if (sectionName(lines_[i], name)) break;
        if (keyLine(lines_[i], key, value) && sameName(key, ident)) return i;
    }
    return npos;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view defaultValue) const {
    const std::size_t s = FindSection(section);
    if (s == npos) return std::string(defaultValue);
    const std::size_t k = FindKey(s, ident);
    if (k == npos) return std::string(defaultValue);
    std::string_view key, value;
    keyLine(lines_[k], key, value);
    return std::string(value);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view ident,
                              int32_t defaultValue) const {
    int32_t value;
    return ParseInteger(ReadString(section, ident, {}), value) ? value : defaultValue;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view ident,
                           double defaultValue) const {
    double value;
    return ParseFloat(ReadString(section, ident, {}), value) ? value : defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const {
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(std::string_view section) const {
    return FindSection(section) != npos;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view ident) const {
    const std::size_t s = FindSection(section);
    return s != npos && FindKey(s, ident) != npos;
}

bool TIniFile::WriteString(std::string_view section, std::string_view ident,
                           std::string_view value) {
    if (!writable_) return false;
    std::string keyText = lineSafe(trim(ident));
    keyText += '=';
    keyText += lineSafe(value);
    std::vector<std::string> lines = lines_;
    const std::size_t s = FindSection(section);
    if (s == npos) {
        std::string header = "[";
        header += lineSafe(trim(section));
        header += ']';
        lines.push_back(std::move(header));
        lines.push_back(std::move(keyText));
    } else if (const std::size_t k = FindKey(s, ident); k != npos) {
        lines[k] = std::move(keyText);
    } else {
        // After the last non-blank line of the section, so blank lines that separate it from
        // the next section stay where they are.
        std::size_t last = s;
        std::string_view name;
        for (std::size_t i = s + 1; i < lines.size() && !sectionName(lines[i], name); ++i) {
            if (!trim(lines[i]).empty()) last = i;
        }
        lines.insert(lines.begin() + std::ptrdiff_t(last + 1), std::move(keyText));
    }
    if (inBatch_) {
        batchChanged_ = true;
    } else if (!Store(lines)) {
        return false;
    }
    lines_ = std::move(lines);
    return true;
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view ident, int32_t value) {
    return WriteString(section, ident, std::to_string(value));
}

bool TIniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
    return WriteString(section, ident, FormatFloat(value));
}

bool TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
    return WriteString(section, ident, value ? "1" : "0");
}

std::string TIniFile::Text() const { return Render(lines_); }

std::string TIniFile::Render(const std::vector<std::string>& lines) const {
    std::string text = byteOrderMark_ ? std::string(Utf8ByteOrderMark) : std::string();
    for (const std::string& line : lines) {
        text += line;
        text += lineEnd_;
    }
    return text;
}

void TIniFile::BeginBatch() {
    if (inBatch_) return;
    inBatch_ = true;
    batchChanged_ = false;
    linesBeforeBatch_ = lines_;
}

bool TIniFile::CommitBatch() {
    if (!inBatch_) return true;
    inBatch_ = false;
    const bool ok = !batchChanged_ || Store(lines_);
    if (!ok) lines_ = std::move(linesBeforeBatch_);
    linesBeforeBatch_.clear();
    return ok;
}

void TIniFile::CancelBatch() {
    if (!inBatch_) return;
    inBatch_ = false;
    lines_ = std::move(linesBeforeBatch_);
    linesBeforeBatch_.clear();
}

bool TIniFile::Store(const std::vector<std::string>& lines) const {
    const std::string text = Render(lines);
    struct stat existing {};
    const bool exists = ::lstat(fileName_.c_str(), &existing) == 0;
    // A file that may not be written is not replaced either, as on the system the files come
    // from.
    if (exists && ::access(fileName_.c_str(), W_OK) != 0) return false;

    // A link is written through: the file it points at is the one replaced, in its own folder,
    // and the link stays.
    std::string target = fileName_;
    if (exists && S_ISLNK(existing.st_mode)) {
        char* resolved = ::realpath(fileName_.c_str(), nullptr);
        if (resolved != nullptr) {
            target = resolved;
            std::free(resolved);
            if (::stat(target.c_str(), &existing) != 0) return false;
        }
    }
    if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) return false;

    if (!exists || S_ISREG(existing.st_mode)) {
        switch (replaceFile(target, text, exists, existing.st_mode)) {
            case TReplace::Done:
                return true;
            case TReplace::Failed:
                return false;
            case TReplace::NoNewFileHere:
                break;
        }
    }
    return writeInPlace(fileName_, text);
}

std::string TIniFile::FormatFloat(double value) {
    if (!std::isfinite(value)) return "0";
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

bool TIniFile::ParseInteger(std::string_view text, int32_t& value) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int64_t magnitude = 0;
    if (text.starts_with('$') || text.starts_with("0x") || text.starts_with("0X")) {
        // Hexadecimal as the VCL reads it: up to 32 bits, taken as a signed 32-bit pattern.
        text.remove_prefix(text.front() == '$' ? 1 : 2);
        if (text.empty()) return false;
        uint64_t bits = 0;
        for (char c : text) {
            const int d = hexDigit(c);
            if (d < 0) return false;
            bits = bits * 16 + uint64_t(d);
            if (bits > 0xFFFFFFFFu) return false;
        }
        magnitude = int32_t(uint32_t(bits));
    } else {
        if (text.empty()) return false;
        for (char c : text) {
            if (c < '0' || c > '9') return false;
            magnitude = magnitude * 10 + (c - '0');
            if (magnitude > 2147483648LL) return false;
        }
        if (!negative && magnitude > 2147483647LL) return false;
    }
    value = int32_t(negative ? -magnitude : magnitude);
    return true;
}

bool TIniFile::ParseFloat(std::string_view text, double& value) {
    text = trim(text);
    std::string s(text.starts_with('+') ? text.substr(1) : text);
    // A comma stands for the decimal point of a file written under another locale; a text with
    // both is a number with thousands separators, which the profile files never hold.
    const std::size_t comma = s.find(',');
    if (comma != npos) {
        if (s.find('.') != npos || s.find(',', comma + 1) != npos) return false;
        s[comma] = '.';
    }
    if (s.empty() || s.front() == '+') return false;
    double parsed = 0.0;
    const auto result =
        std::from_chars(s.data(), s.data() + s.size(), parsed, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != s.data() + s.size()) return false;
    if (!std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}
