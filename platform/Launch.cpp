#include "platform/Launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

// --- TPosixLauncher ---

TPosixLauncher::~TPosixLauncher() {
    const auto started = started_;
    for (const TProcessId id : started) End(id);
}

bool TPosixLauncher::Start(const std::string& program, const std::vector<std::string>& arguments,
                           TProcessId& id, std::string& error) {
    struct stat info {};
    if (program.empty() || ::stat(program.c_str(), &info) != 0) {
        error = "no program " + program;
        return false;
    }
    if (!S_ISREG(info.st_mode) || ::faccessat(AT_FDCWD, program.c_str(), X_OK, AT_EACCESS) != 0) {
        error = program + " is not an executable file";
        return false;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int result = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (result != 0) {
        error = program + ": " + std::strerror(result);
        return false;
    }
    id = pid;
    started_.insert(id);
    return true;
}

bool TPosixLauncher::Running(TProcessId id) {
    if (started_.count(id) == 0) return false;
    int status = 0;
    const pid_t r = ::waitpid(static_cast<pid_t>(id), &status, WNOHANG);
    // 0: still running. Reaped (or gone): the id stays ours until End, which then succeeds.
    return r == 0;
}

bool TPosixLauncher::End(TProcessId id) {
    if (started_.count(id) == 0) return false;
    const auto pid = static_cast<pid_t>(id);
    started_.erase(id);
    int status = 0;
    // The child is ours and not yet reaped, so its pid cannot have been reused: the signal can
    // only reach the process we started.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r != 0) return true;  // it had exited (reaped now) or was reaped by a Running call
    ::kill(pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EndWaitMs);
    while (std::chrono::steady_clock::now() < until) {
        r = ::waitpid(pid, &status, WNOHANG);
        if (r != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return true;
}

// --- TScriptedLauncher ---

bool TScriptedLauncher::Start(const std::string& program, const std::vector<std::string>& arguments,
                              TProcessId& id, std::string& error) {
    if (Programs.count(program) == 0) {
        error = "no program " + program;
        return false;
    }
    if (FailStarts) {
        error = program + ": start refused";
        return false;
    }
    id = next_++;
    Starts.push_back({program, arguments, id});
    RunningProcesses.insert(id);
    if (OnStart) OnStart();
    return true;
}

bool TScriptedLauncher::End(TProcessId id) {
    Ends.push_back(id);
    return RunningProcesses.erase(id) != 0;
}
