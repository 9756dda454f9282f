/*
 * Builds a recording's path from the folder, the UTC time and, except for .mp3, the dongle
 * frequency, then probes the disk for a free name without creating it, so another process can
 * still take that name before the caller opens it.
 */
#include "recording/RecordName.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "recording/Calendar.h"

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link also counts as a taken name.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

TSystemTime SystemTimeNow() {
    return SystemTimeAt(
        std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()));
}

std::string MakeRecordName(const TRecordEnv& env, const std::string& extension) {
    const TSystemTime t = env.Clock ? env.Clock() : SystemTimeNow();
    char name[96];
    if (extension != ".mp3") {
        const int32_t hz = env.PLLfreq != nullptr ? env.PLLfreq->load() : 0;
        // Adding 0.5 before the cast truncates rounds non-negative values to nearest: 7074600 Hz
        // gives 7075.1, hence 7075.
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
        path = stem + "_" + std::to_string(suffix) + extension;
    }
    return path;
}
