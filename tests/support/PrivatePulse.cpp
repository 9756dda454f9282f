/*
 * Runs a PulseAudio server out of a temporary folder and feeds it samples through a FIFO. The
 * server's constructor writes the configuration files, launches the process with Spawn, polls for
 * its socket and FIFO, and then points this process's environment at the same files. PipeFeeder's
 * thread pulls samples from a TSimSignal and writes them to the FIFO at a steady pace. The server
 * has to be up before a feeder is made, since the feeder's open fails while nothing reads the
 * FIFO.
 */
#include "tests/support/PrivatePulse.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace fs = std::filesystem;

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& output) {
    // These arrays only point into the caller's strings and end with the null pointer that exec
    // expects.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, (output + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // The program is looked up on this process's PATH, not on the one in env.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void StopChild(pid_t& pid) {
    // This guard matters: kill with 0 or -1 would signal a whole process group or every process it
    // may reach.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // If the loop already reaped the child, this returns -1 instead of 0, so SIGKILL cannot hit a
    // reused pid.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    pid = -1;
}

std::string ReadWholeFile(const fs::path& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

PrivatePulseServer::PrivatePulseServer() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/trevix-pulse-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern then holds the real name. On failure dir_
    // stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data()) == nullptr) return;  // not started: the caller reports it
    dir_ = pattern;
    for (const char* d : {"runtime", "home", "config/alsa", "config/pulse"})
        fs::create_directories(dir_ / d);
    const std::string socket = (dir_ / "native").string();
    std::ofstream(dir_ / "server.pa")
        << "load-module module-native-protocol-unix socket=" << socket << " auth-anonymous=1\n"
        << "load-module module-pipe-source source_name=fcd file=" << Fifo().string()
        << " format=s16le rate=192000 channels=2 "
           "source_properties=\"device.description='FUNcube Dongle V2.0'\"\n"
        << "load-module module-null-sink sink_name=speakers rate=24000 channels=2 format=s16le"
        << " sink_properties=device.description=TestSpeakers\n";
    std::ofstream(dir_ / "config/pulse/client.conf") << "autospawn = no\n";
    const std::string pcm = "  type pulse\n  server \"unix:" + socket + "\"\n";
    std::ofstream(dir_ / "config/alsa/asoundrc")
        << "pcm.\"FUNcube Dongle V2.0\" {\n"
        << pcm << "  device fcd\n"
        << "  hint { show on description \"FUNcube Dongle V2.0\" }\n}\n"
        << "\"FUNcube Dongle V2\" {\n  \"0\" {\n"
        << pcm << "  device fcd\n  }\n}\n"
        << "pcm.TestSpeakers {\n"
        << pcm << "  device speakers\n"
        << "  hint { show on description \"TestSpeakers\" }\n}\n";
    env_ = {"PATH=/usr/bin:/bin", "HOME=" + (dir_ / "home").string(),
            "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
            "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
            "PULSE_CLIENTCONFIG=" + (dir_ / "config/pulse/client.conf").string()};
    // --daemonize=no keeps server_ the pid of the server itself, which StopChild needs;
    // --exit-idle-time=-1 keeps it running while no client is connected.
    server_ = Spawn(
        {"pulseaudio", "-n", "-F", (dir_ / "server.pa").string(), "--daemonize=no",
         "--disable-shm=yes", "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr"},
        env_, (dir_ / "pulse.log").string());
    // Both the socket and the FIFO must exist, as separate modules create them. A failed Spawn
    // leaves -1 and skips the wait.
    for (int i = 0; i < 500 && server_ > 0; ++i) {
        if (fs::exists(dir_ / "native") && fs::exists(Fifo())) {
            started_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This process talks to it through ALSA's pulse plugin, configured by these.
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (dir_ / "config/pulse/client.conf").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
}

PrivatePulseServer::~PrivatePulseServer() {
    // The server ends before its folder is removed. The error_code overload keeps a failed removal
    // from throwing out of the destructor.
    StopChild(server_);
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

// args reaches the shell unchanged, so a value with spaces needs its own quotes.
bool PrivatePulseServer::Pactl(const std::string& args) const {
    const std::string command =
        "pactl --server=unix:" + (dir_ / "native").string() + " " + args + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Spawn adds ".err" to the output name for standard error, where --log-target=stderr sends the
// log.
std::string PrivatePulseServer::Log() const { return ReadWholeFile(dir_ / "pulse.log.err"); }

// The caller owns this child and ends it with StopChild; the destructor stops only the server.
pid_t PrivatePulseServer::RecordMonitor() const {
    return Spawn(
        {"parec", "--server=unix:" + (dir_ / "native").string(), "--device=speakers.monitor",
         "--format=s16le", "--rate=24000", "--channels=2", "--raw", "--latency-msec=20"},
        env_, "/dev/null");
}

PipeFeeder::PipeFeeder(const fs::path& fifo, std::shared_ptr<TSimSignal> source) {
    signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this, fifo, source = std::move(source)] {
        // With O_NONBLOCK, opening for writing fails when the FIFO has no reader; the thread then
        // ends without writing.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) return;
        std::vector<int16_t> chunk(2 * 1920);  // 10 ms
        int64_t frame = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            if (paused_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // Restarting the schedule avoids a burst of overdue chunks after a pause. frame
                // does not advance meanwhile, so the signal resumes where it stopped.
                next = std::chrono::steady_clock::now();
                continue;
            }
            source->Fill(frame, chunk.data(), 1920);
            frame += 1920;
            const char* p = reinterpret_cast<const char*>(chunk.data());
            size_t left = chunk.size() * 2;
            // A write may take part of the chunk, so p and left track the rest: 1920 frames of 2
            // channels are 7680 bytes. A full pipe is retried after 2 ms; another error drops the
            // rest of this chunk only.
            while (left > 0 && !stop_) {
                const ssize_t n = write(fd, p, left);
                if (n > 0) {
                    p += n;
                    left -= static_cast<size_t>(n);
                } else if (n < 0 && errno != EAGAIN) {
                    break;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
            // Deadlines advance from the previous deadline, not from now, so time spent filling
            // and writing does not add up as drift.
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
        close(fd);
    });
}

PipeFeeder::~PipeFeeder() {
    // Both loops test stop_, so a full pipe cannot hold up the join.
    stop_ = true;
    thread_.join();
}

}  // namespace testsupport
