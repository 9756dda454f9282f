// Settings files the INI layer must not read, made in a test folder, and a child process that
// bounds a load of one: a load that waits for ever (a FIFO) or reads without end (/dev/zero)
// fails the test instead of hanging it or filling the machine's memory.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/IniFile.h"

enum class TBadFile { Fifo, DevZeroLink, Folder, OverOneMiB, Missing };

struct TBadFileCase {
    TBadFile kind;
    const char* name;
    TIniLoadResult result;
};

inline constexpr TBadFileCase BadFileCases[] = {
    {TBadFile::Fifo, "fifo", TIniLoadResult::NotRegularFile},
    {TBadFile::DevZeroLink, "link-to-dev-zero", TIniLoadResult::NotRegularFile},
    {TBadFile::Folder, "folder", TIniLoadResult::NotRegularFile},
    {TBadFile::OverOneMiB, "one-MiB-and-a-byte", TIniLoadResult::TooLarge},
    {TBadFile::Missing, "missing", TIniLoadResult::Missing},
};

// Settings text padded with blank lines to `size` bytes.
inline std::string PaddedSettingsText(std::size_t size) {
    std::string text = "[Ctrl]\nMode=3\n";
    text.resize(size, '\n');
    return text;
}

// Puts a file of `kind` at `path` (nothing for Missing). The too large one holds good settings,
// so only its size keeps it from being read.
inline bool MakeBadFile(TBadFile kind, const std::string& path) {
    switch (kind) {
        case TBadFile::Fifo:
            return ::mkfifo(path.c_str(), 0600) == 0;
        case TBadFile::DevZeroLink:
            return ::symlink("/dev/zero", path.c_str()) == 0;
        case TBadFile::Folder:
            return ::mkdir(path.c_str(), 0700) == 0;
        case TBadFile::OverOneMiB: {
            std::ofstream(path, std::ios::binary) << PaddedSettingsText(TIniFile::MaxFileSize + 1);
            struct stat st {};
            return ::stat(path.c_str(), &st) == 0 &&
                   std::size_t(st.st_size) == TIniFile::MaxFileSize + 1;
        }
        case TBadFile::Missing:
            return true;
    }
    return false;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TREVIX_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TREVIX_TEST_SANITIZED 1
#endif
#endif

// Runs body() in a child process that SIGALRM ends after 10 s and that may map at most 1 GiB
// (not under a sanitizer, whose shadow memory needs far more address space). True when body
// returned true; false when it returned false, threw, or the child was killed. The calling
// process must run no other thread.
template <class Body>
bool RunInBoundedChild(Body body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::alarm(10);
#ifndef TREVIX_TEST_SANITIZED
        const rlimit memory{rlim_t(1) << 30, rlim_t(1) << 30};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        // The child never returns into the test framework: an exception (std::bad_alloc when
        // the memory limit is reached) fails it as well.
        bool ok = false;
        try {
            ok = body();
        } catch (...) {
        }
        std::fflush(nullptr);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
