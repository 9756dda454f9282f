// A PulseAudio server of this process's own, in a folder of its own, for the live tests and the
// queue benchmark: a pipe source described as "FUNcube Dongle V2.0" (192000 Hz, 2 channels,
// s16le) and a null sink at 24000 Hz described as "TestSpeakers". An ALSA configuration (through
// XDG_CONFIG_HOME of this process) shows both to PortAudio under those names.
//
// ALSA finds a PCM whose name has a dot ("V2.0") from the configuration root, not under pcm.:
// the dongle's PCM is defined in both places (pcm."FUNcube Dongle V2.0" for the device list,
// "FUNcube Dongle V2"."0" for snd_pcm_open). The server runs without shared memory
// (--disable-shm=yes), which this kind of machine needs. No GoogleTest here: the benchmark
// links it too.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/WaveAudioSim.h"

namespace testsupport {

// Starts argv with exactly `env`, standard output to `output` and standard error to
// `output` + ".err"; -1 when it could not be started.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& output);
// SIGTERM, up to 2 s for it to end, then SIGKILL; pid becomes -1.
void StopChild(pid_t& pid);
std::string ReadWholeFile(const std::filesystem::path& path);

class PrivatePulseServer {
  public:
    // Makes the folder under $TMPDIR (else /tmp), writes the configurations, starts the server
    // and waits up to 5 s for its socket and pipe; points this process's ALSA and PulseAudio
    // clients at it.
    PrivatePulseServer();
    // Stops the server and removes the folder.
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    bool Started() const { return started_; }
    pid_t Pid() const { return server_; }
    const std::filesystem::path& Dir() const { return dir_; }
    std::filesystem::path Fifo() const { return dir_ / "fcd.fifo"; }
    // The environment the server runs with (for the programs a test starts against it).
    const std::vector<std::string>& Env() const { return env_; }
    // pactl against this server; true when it succeeded.
    bool Pactl(const std::string& args) const;
    // What the server wrote to its standard error.
    std::string Log() const;
    // Records the sink's monitor (into nothing) with a 20 ms latency, which holds the null sink
    // to short render blocks: without a stream, it renders 2 s of silence ahead and lets a new
    // stream in only when that has run out (it rewinds no more than the new stream's latency),
    // where a sink on a card rewinds its whole buffer.
    pid_t RecordMonitor() const;

  private:
    std::filesystem::path dir_;
    std::vector<std::string> env_;
    pid_t server_ = -1;
    bool started_ = false;
};

// Writes `source` into the pipe at 192000 frames per second of the machine's clock, 10 ms at a
// time; while paused it writes nothing (the dongle sends no samples) and then goes on from the
// present. The pipe is opened non-blocking, so a server that stops reading holds nothing up,
// and SIGPIPE is ignored, so a server that dies does not end this process.
class PipeFeeder {
  public:
    PipeFeeder(const std::filesystem::path& fifo, std::shared_ptr<TSimSignal> source);
    ~PipeFeeder();
    PipeFeeder(const PipeFeeder&) = delete;
    PipeFeeder& operator=(const PipeFeeder&) = delete;
    void Pause(bool paused) { paused_ = paused; }

  private:
    std::atomic<bool> stop_{false}, paused_{false};
    std::thread thread_;
};

}  // namespace testsupport
