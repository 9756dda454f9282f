// The process-launch layer: starts a program and later ends exactly the process it started.
//
// A program is started only when it is an existing regular file that the user may execute, with
// an argument vector (no shell, so no text of the program or its arguments is ever interpreted).
// End takes the id that Start gave and acts only on a process this launcher started and has not
// yet ended: never on a process by its name, never on one of another program.
//
// Not thread-safe: one thread (the GUI thread) uses a launcher.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

using TProcessId = int64_t;

class TLauncher {
  public:
    virtual ~TLauncher() = default;
    // True with the new process's id; false with the reason in `error` (no such file, not
    // executable, the start failed).
    virtual bool Start(const std::string& program, const std::vector<std::string>& arguments,
                       TProcessId& id, std::string& error) = 0;
    // Ends the process `id` if this launcher started it and it was not ended before; true when
    // it has ended (also when it had already exited by itself). False for any other id.
    virtual bool End(TProcessId id) = 0;
    // True while a process this launcher started is still running.
    virtual bool Running(TProcessId id) = 0;
};

// POSIX: posix_spawn with the argument vector and the program's environment; End sends
// SIGTERM, waits up to EndWaitMs for the process to exit, then SIGKILL, and reaps it.
class TPosixLauncher final : public TLauncher {
  public:
    static constexpr int EndWaitMs = 1000;
    // Ends every process it started and has not ended.
    ~TPosixLauncher() override;

    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               TProcessId& id, std::string& error) override;
    bool End(TProcessId id) override;
    bool Running(TProcessId id) override;

  private:
    std::set<TProcessId> started_;
};

// Tests: records every start and end; programs "exist" when listed in Programs, and a start can
// be refused (FailStarts). OnStart runs after each successful start (a test makes its scripted
// DDE server answer there).
class TScriptedLauncher final : public TLauncher {
  public:
    struct TStart {
        std::string Program;
        std::vector<std::string> Arguments;
        TProcessId Id;
    };
    std::set<std::string> Programs;
    bool FailStarts = false;
    std::vector<TStart> Starts;
    std::vector<TProcessId> Ends;           // every End asked for, also refused ones
    std::set<TProcessId> RunningProcesses;  // started and not ended
    std::function<void()> OnStart;

    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               TProcessId& id, std::string& error) override;
    bool End(TProcessId id) override;
    bool Running(TProcessId id) override { return RunningProcesses.count(id) != 0; }

  private:
    TProcessId next_ = 1000;
};
