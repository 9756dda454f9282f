/*
 * Works out where a new recording goes and what it is called. MakeRecordName joins folder, time
 * stamp and, except for .mp3, frequency, then tries numbered variants while the name is taken; it
 * returns a path and creates no file. ProgramFolder tries the executable's own folder, then a
 * per-user one found through the environment.
 */
#include "recording/RecordName.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "recording/Calendar.h"

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link also counts as a taken name.
    return ::lstat(path.c_str(), &st) == 0;
}

bool MakeFolders(const std::string& path) {
    // Starts at 1 to step over a leading '/': "/a/b" makes "/a", then "/a/b". Folders already
    // there are no failure.
    for (std::size_t p = 1; p <= path.size(); ++p) {
        if (p == path.size() || path[p] == '/') {
            const std::string part = path.substr(0, p);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

}  // namespace

TSystemTime SystemTimeNow() {
    return SystemTimeAt(
        std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()));
}

std::string ProgramFolder() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        // readlink adds no NUL, so the length comes from n. The erase keeps the last slash:
        // "/opt/x/app" gives "/opt/x/".
        std::string folder(exe, static_cast<std::size_t>(n));
        folder.erase(folder.find_last_of('/') + 1);
        if (::access(folder.c_str(), W_OK) == 0) return folder;
    }
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        return "";
    }
    const std::string folder = base + "/trevixplus";
    return MakeFolders(folder) ? folder + "/" : "";
}

std::string MakeRecordName(const TRecordEnv& env, const std::string& extension) {
    const TSystemTime t = env.Clock ? env.Clock() : SystemTimeNow();
    char name[96];
    if (extension != ".mp3") {
        const int32_t hz = env.PLLfreq != nullptr ? env.PLLfreq->load() : 0;
        // Adding 0.5 before the truncation rounds to nearest: 7074600 Hz gives 7075.
        const int khz = static_cast<int>(hz * 0.001 + 0.5);
        std::snprintf(name, sizeof name, "Trevix+_%04d%02d%02d_%02d%02d%02dZ_%ikHz", t.Year,
                      t.Month, t.Day, t.Hour, t.Minute, t.Second, khz);
    } else {
        std::snprintf(name, sizeof name, "Trevix+_%04d%02d%02d_%02d%02d%02dZ", t.Year, t.Month,
                      t.Day, t.Hour, t.Minute, t.Second);
    }
    const std::string stem = env.Folder + name;
    std::string path = stem + extension;
    for (int suffix = 2; Exists(path) && suffix < 100000; ++suffix) {
        // Built from the stem each time, so suffixes do not pile up.
        path = stem + "_" + std::to_string(suffix) + extension;
    }
    return path;
}
