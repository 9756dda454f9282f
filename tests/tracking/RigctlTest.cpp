// The rigctl server: its replies as a table, then over loopback through a session like
// gpredict's, through Debian's own rigctl client, and against malformed, oversized, silent and
// too many clients.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/Sdr.h"
#include "tests/tracking/FakeTuning.h"
#include "tracking/Rigctl.h"

using namespace tracking;
using namespace std::chrono_literals;

namespace {

// The owner's thread: work posted by the server waits here until the test runs it.
struct OwnerQueue {
    // The server posts from its own thread while the test thread takes work out, so both go
    // through the mutex.
    void Post(std::function<void()> work) {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(work));
    }
    // Swaps the queue out under the lock and runs the work after releasing it: work that posts
    // again would otherwise deadlock on the non-recursive mutex. Such new work waits for the next
    // call and is not in the returned count.
    int RunPending() {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(mutex);
            work.swap(queue);
        }
        for (auto& w : work) w();
        return static_cast<int>(work.size());
    }
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
};

// A client on loopback.
class Client {
  public:
    // receiveBuffer: a small receive buffer (bytes), so that replies back up soon; 0: default.
    explicit Client(uint16_t port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Set before connect, so that the small buffer already limits the window offered in the
        // TCP handshake.
        if (receiveBuffer > 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // True once the kernel has finished the handshake, which can happen before the server
        // accepts. A client about to be turned away can therefore still count as connected;
        // ClosedByServer() tells the two apart.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(fd_); }
    bool Connected() const { return connected_; }
    // True only when the kernel took the whole text in one call. The socket blocks, so this waits
    // while the buffers are full; with MSG_NOSIGNAL a closed connection gives false instead of a
    // SIGPIPE that would end the test program.
    bool Send(const std::string& text) {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }
    // Reads until `lines` line ends arrived (or the connection closed, or 5 s passed).
    std::string Lines(int lines) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        // Counts line ends in the whole buffer, so text left over from an earlier call is used
        // before more is waited for.
        while (std::count(buffer_.begin(), buffer_.end(), '\n') < lines &&
               std::chrono::steady_clock::now() < until && !closed_) {
            Fill(50);
        }
        // Cuts just behind the last line asked for and keeps the rest: with "a\nb\nc" buffered,
        // Lines(1) returns "a\n" and leaves "b\nc" for the next call.
        std::size_t at = 0;
        for (int i = 0; i < lines; ++i) {
            const std::size_t end = buffer_.find('\n', at);
            if (end == std::string::npos) {
                // Fewer lines than asked for: everything received is handed out, an unfinished
                // line included, so a timeout shows up as a short or empty text in the caller's
                // comparison.
                at = buffer_.size();
                break;
            }
            at = end + 1;
        }
        std::string text = buffer_.substr(0, at);
        buffer_.erase(0, at);
        return text;
    }
    // One command, its reply of `lines` lines.
    std::string Ask(const std::string& command, int lines = 1) {
        // The result of Send is not looked at; a failed send shows as a missing reply. Replies are
        // matched by order alone, so earlier ones must have been read before.
        Send(command + "\n");
        return Lines(lines);
    }
    // True when the server closed the connection within 5 s.
    bool ClosedByServer() {
        // Keeps reading into the buffer while it waits, because recv reports the end only after
        // the bytes sent before it have been taken.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!closed_ && std::chrono::steady_clock::now() < until) Fill(50);
        return closed_;
    }

  private:
    void Fill(int waitMs) {
        pollfd p{fd_, POLLIN, 0};
        // A timeout or a poll error leaves the state as it is; the callers' own 5 s deadlines end
        // the wait.
        if (::poll(&p, 1, waitMs) <= 0) return;
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        // Zero is an orderly close, a negative result an error such as a reset; both count as
        // closed by the server.
        if (n <= 0) {
            closed_ = true;
            return;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    // Bytes received but not yet handed out by Lines().
    std::string buffer_;
};

// The test plays the owner of the tuning: it tells the server the current state with Publish, and
// runs the work the server posts, on the test's own thread, through the queue. Retunes and mode
// changes thus show only after RunPending or PumpUntil.
class RigctlTest : public ::testing::Test {
  protected:
    // Runs twice for a test: from the initializer of `server`, which needs the links filled in,
    // and again from the test framework. It only assigns, so the second run changes nothing.
    void SetUp() override {
        links.Post = [this](std::function<void()> work) { owner.Post(std::move(work)); };
        links.Tuning = &tuning;
        links.SetMode = [this](int32_t mode) { modes.push_back(mode); };
    }
    void StartServer() {
        TRigctlAddress address;
        // Port 0 lets the system pick a free port, which the tests then read from server.Port();
        // no fixed port can clash with another program.
        address.Port = 0;
        std::string error;
        ASSERT_TRUE(server.Start(address, error)) << error;
        // Published before a client connects, so that the first "f" has a frequency to answer
        // with.
        server.Publish(tuning.Tuned, ModeUSB, 2400);
    }
    // Runs the owner's work until `done` holds (at most 5 s).
    void PumpUntil(const std::function<bool()>& done) {
        // Running out of time is not a failure here; the expectations after the call find what is
        // missing.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!done() && std::chrono::steady_clock::now() < until) {
            owner.RunPending();
            std::this_thread::sleep_for(1ms);
        }
        // One more run after `done` holds, so that surplus work already posted, such as a second
        // retune, is carried out and seen by the checks that follow.
        owner.RunPending();
    }

    OwnerQueue owner;
    FakeTuning tuning{145900000.0};
    std::vector<int32_t> modes;
    TRigctlLinks links;
    // Must stay the last member: its initializer uses the links, which point at the members above,
    // and being destroyed first it is gone before the queue and the tuning it was linked to.
    TRigctlServer server{[this] {
        SetUp();
        return links;
    }()};
};

}  // namespace

// Calls Reply directly, with no socket open. The owner's queue is not run here, so the setting
// commands are judged by their replies alone.
TEST_F(RigctlTest, RepliesInPlainAndExtendedForms) {
    server.Publish(145800000.0, ModeUSB, 2400);
    struct Case {
        const char* Line;
        const char* Reply;
    };
    // A leading "+" asks for the extended form with line ends between the fields, while ";" and
    // "|" become the separator themselves. Numbers are plain decimals with an optional fraction:
    // hexadecimal, exponents and signs are refused for a frequency, and 2100000001 is one hertz
    // above the 2.1 GHz limit.
    const Case cases[] = {
        {"f", "145800000\n"},
        {"\\get_freq", "145800000\n"},
        {"+f", "get_freq:\nFrequency: 145800000\nRPRT 0\n"},
        {";f", "get_freq:;Frequency: 145800000;RPRT 0\n"},
        {"m", "USB\n2400\n"},
        {"+m", "get_mode:\nMode: USB\nPassband: 2400\nRPRT 0\n"},
        {"|\\get_mode", "get_mode:|Mode: USB|Passband: 2400|RPRT 0\n"},
        {"v", "VFOA\n"},
        {"s", "0\nVFOA\n"},
        {"\\chk_vfo", "0\n"},
        {"\\get_powerstat", "1\n"},
        {"\\get_lock_mode", "0\n"},
        {"V VFOA", "RPRT 0\n"},
        {"V VFOB", "RPRT -1\n"},
        {"F 145800000", "RPRT 0\n"},
        {"F 145800000.000000", "RPRT 0\n"},
        {"F    145800000", "RPRT 0\n"},  // gpredict pads its numbers
        {"+F 145800000", "set_freq: 145800000\nRPRT 0\n"},
        {"\\set_freq 145800000", "RPRT 0\n"},
        {"M USB 2400", "RPRT 0\n"},
        {"M FM 0", "RPRT 0\n"},
        {"M SAM -1", "RPRT 0\n"},
        {"+M CW 500", "set_mode: CW 500\nRPRT 0\n"},
        // Bad arguments.
        {"F", "RPRT -1\n"},
        {"F abc", "RPRT -1\n"},
        {"F 0x8B0A1E0", "RPRT -1\n"},
        {"F -145800000", "RPRT -1\n"},
        {"F 1.458e8", "RPRT -1\n"},
        {"F 49999", "RPRT -1\n"},
        {"F 2100000001", "RPRT -1\n"},
        {"F 99999999999999999999", "RPRT -1\n"},
        {"F 145800000 7", "RPRT -1\n"},
        {"M WFM 0", "RPRT -1\n"},
        {"M usb 2400", "RPRT -1\n"},
        {"M USB wide", "RPRT -1\n"},
        {"M", "RPRT -1\n"},
        {"f 1", "RPRT -1\n"},
        // Malformed lines.
        {"fm", "RPRT -1\n"},
        {"\\", "RPRT -1\n"},
        {"+", "RPRT -1\n"},
        {"f\x01", "RPRT -1\n"},
        // Commands this receiver does not offer.
        {"T 1", "RPRT -11\n"},
        {"L RFPOWER 0.5", "RPRT -11\n"},
        {"\\set_ptt 1", "RPRT -11\n"},
        {"\\no_such_command", "RPRT -11\n"},
        {"X", "RPRT -11\n"},
        // Nothing asked.
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        // Starts true, so Reply has to clear it itself for an ordinary command, bad ones and empty
        // lines included.
        bool close = true;
        EXPECT_EQ(server.Reply(c.Line, 1, close), c.Reply);
        EXPECT_FALSE(close);
    }
    // The other way round: it starts false, and "q" has to set it.
    bool close = false;
    EXPECT_EQ(server.Reply("q", 1, close), "RPRT 0\n");
    EXPECT_TRUE(close);
    // Compares only the first six characters, three short lines; the range line further down is
    // looked for in the gpredict session below.
    EXPECT_EQ(server.Reply("\\dump_state", 1, close).substr(0, 6), "1\n2\n0\n");
}

TEST_F(RigctlTest, ModesMapWhereOneFits) {
    struct Case {
        const char* Name;
        int32_t Mode;
    };
    // Several names may lead to one mode, as SAM, ECSSUSB and ECSSLSB do; 0 means that no mode
    // fits the name.
    const Case cases[] = {
        {"AM", ModeAM}, {"SAM", ModeECSS}, {"ECSSUSB", ModeECSS}, {"ECSSLSB", ModeECSS},
        {"FM", ModeFM}, {"LSB", ModeLSB},  {"USB", ModeUSB},      {"CW", ModeCW},
        {"CWR", 0},     {"WFM", 0},        {"PKTUSB", 0},         {"RTTY", 0}};
    for (const auto& c : cases) EXPECT_EQ(RigctlModeNumber(c.Name), c.Mode) << c.Name;
    // Walks the numbers from ModeAM to ModeCW, so a mode added between them needs a name too, and
    // one that RigctlModeNumber turns back into the same number.
    for (int32_t mode = ModeAM; mode <= ModeCW; ++mode) {
        ASSERT_NE(RigctlModeName(mode), nullptr);
        EXPECT_EQ(RigctlModeNumber(RigctlModeName(mode)), mode);
    }
}

TEST_F(RigctlTest, AddressesAreNumericAndLoopbackByDefault) {
    struct Case {
        const char* Text;
        bool Ok;
        const char* Host;
        uint16_t Port;
    };
    // A part left out keeps its default: ":4600" changes only the port, a bare host only the host.
    // An IPv6 address needs brackets, since its own colons would hide where the port starts. Port
    // 0 is refused in text, though Start takes it, and 65536 is one more than 16 bits hold.
    const Case cases[] = {
        {"", true, "127.0.0.1", 4532},
        {"127.0.0.1:4533", true, "127.0.0.1", 4533},
        {":4600", true, "127.0.0.1", 4600},
        {"0.0.0.0", true, "0.0.0.0", 4532},
        {"[::1]:4532", true, "::1", 4532},
        {"[::1]", true, "::1", 4532},
        {"localhost:4532", false, "", 0},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"127.0.0.1:45x", false, "", 0},
        {"::1:4532", false, "", 0},
        {"[::1", false, "", 0},
        {"127.0.0.1:-1", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TRigctlAddress address;
        std::string error;
        ASSERT_EQ(ParseRigctlAddress(c.Text, address, error), c.Ok) << error;
        if (!c.Ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(address.Host, c.Host);
        EXPECT_EQ(address.Port, c.Port);
    }
    EXPECT_EQ(TRigctlAddress{}.Host, "127.0.0.1");
    EXPECT_EQ(TRigctlAddress{}.Port, 4532);
}

TEST_F(RigctlTest, AGpredictSessionFollowsAPassAndKeepsTheFineTuning) {
    StartServer();
    Client gpredict(server.Port());
    ASSERT_TRUE(gpredict.Connected());
    // The handshake of Hamlib's network client.
    EXPECT_EQ(gpredict.Ask("\\chk_vfo"), "0\n");
    gpredict.Send("\\dump_state\n");
    std::string state;
    // The reply has many lines and its length is not fixed here, so it is read up to its closing
    // "done".
    while (state.find("done\n") == std::string::npos) {
        const std::string line = gpredict.Lines(1);
        // An empty text means a timeout or a closed connection, as a blank line would still hold
        // its line end; without this the loop would never finish.
        if (line.empty()) break;
        state += line;
    }
    EXPECT_NE(state.find("150000.000000 2100000000.000000"), std::string::npos) << state;
    EXPECT_EQ(gpredict.Ask("f"), "145900000\n");

    // A pass: the downlink falls by the Doppler shift; gpredict reads back, then sets.
    const int64_t pass[] = {145935000, 145934100, 145930000, 145920000,
                            145900000, 145880000, 145870000, 145866000};
    // What the user has added to the frequency set by the client; it has to survive the later
    // steps.
    double userOffset = 0.0;
    for (std::size_t i = 0; i < std::size(pass); ++i) {
        SCOPED_TRACE(i);
        const std::string reply = gpredict.Ask("F " + std::to_string(pass[i]));
        ASSERT_EQ(reply, "RPRT 0\n");
        // Waits for exactly one retune per command before the tuning is compared.
        PumpUntil([&] { return tuning.Retunes.size() == i + 1; });
        // The first frequency tunes there exactly; later ones step by the change.
        EXPECT_DOUBLE_EQ(tuning.Tuned, static_cast<double>(pass[i]) + userOffset);
        // gpredict reads the frequency back: the one it set, whatever the user did since.
        EXPECT_EQ(gpredict.Ask("f"), std::to_string(pass[i]) + "\n");
        // After the third frequency the user moves from 145930000 to 145930300. The next command,
        // 145920000, is a step of -10000 and must end at 145920300, while "f" still answers
        // 145920000.
        if (i == 2) {
            tuning.Tuned += 300.0;  // the user's fine tuning during the pass
            userOffset = 300.0;
            server.Publish(tuning.Tuned, ModeUSB, 2400);
        }
    }
    // A mode change.
    EXPECT_EQ(gpredict.Ask("M FM 0"), "RPRT 0\n");
    PumpUntil([&] { return !modes.empty(); });
    EXPECT_EQ(modes, std::vector<int32_t>{ModeFM});
    // The client asked for passband 0; "m" answers with the mode and the 12000 published here by
    // the owner.
    server.Publish(tuning.Tuned, ModeFM, 12000);
    EXPECT_EQ(gpredict.Ask("m", 2), "FM\n12000\n");
    EXPECT_EQ(server.DroppedSteps(), 0u);
}

TEST_F(RigctlTest, ANewConnectionStartsFromTheTunedFrequency) {
    StartServer();
    {
        Client first(server.Port());
        ASSERT_EQ(first.Ask("F 145935000"), "RPRT 0\n");
        PumpUntil([&] { return tuning.Retunes.size() == 1; });
    }
    // The first client is gone by now, and its last frequency must not serve as the base of the
    // next connection.
    tuning.Tuned = 435000000.0;  // the user tunes elsewhere between two passes
    server.Publish(tuning.Tuned, ModeUSB, 2400);
    Client second(server.Port());
    EXPECT_EQ(second.Ask("f"), "435000000\n");
    // Tunes there exactly, as the first frequency of its connection. Taken as a step from the
    // first client's 145935000 it would add 289165000 and end at 724165000.
    ASSERT_EQ(second.Ask("F 435100000"), "RPRT 0\n");
    PumpUntil([&] { return tuning.Retunes.size() == 2; });
    EXPECT_DOUBLE_EQ(tuning.Tuned, 435100000.0);
}

TEST_F(RigctlTest, AStepThatWouldLeaveTheTunedRangeIsDropped) {
    struct Case {
        const char* Name;
        double Tuned;     // before the first frequency
        int64_t First;    // tunes there exactly
        double FineTune;  // the user's own step after it
        int64_t Second;   // a downlink in range whose step leaves 150 kHz ... 2.1 GHz
    };
    // First case: 300000 to 100000 is a step of -200000, which would take the tuning from 300000
    // to 100000, below 150 kHz. Second: the tuning stands at 2099500000 after the fine tuning, and
    // a step of +700000 would give 2100200000, above 2.1 GHz.
    const Case cases[] = {
        {"below 150 kHz", 200000.0, 300000, 0.0, 100000},
        {"above 2.1 GHz", 2099000000.0, 2099000000, 500000.0, 2099700000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        tuning.Tuned = c.Tuned;
        tuning.Retunes.clear();
        StartServer();
        // The server is the same one in both cases, so the drop is measured as a difference from
        // this count.
        const uint64_t dropped = server.DroppedSteps();
        {
            Client client(server.Port());
            ASSERT_EQ(client.Ask("F " + std::to_string(c.First)), "RPRT 0\n");
            PumpUntil([&] { return tuning.Retunes.size() == 1; });
            EXPECT_DOUBLE_EQ(tuning.Tuned, static_cast<double>(c.First));
            tuning.Tuned += c.FineTune;
            // The reply is still a success: the step is judged against the tuned frequency later,
            // when the owner runs the work.
            ASSERT_EQ(client.Ask("F " + std::to_string(c.Second)), "RPRT 0\n");
            // A dropped step leaves no retune to wait for, so the counter is watched instead.
            PumpUntil([&] { return server.DroppedSteps() == dropped + 1; });
        }
        EXPECT_DOUBLE_EQ(tuning.Tuned, static_cast<double>(c.First) + c.FineTune);
        EXPECT_EQ(tuning.Retunes.size(), 1u);
        server.Stop();
    }
}

TEST_F(RigctlTest, DebiansRigctlClientGetsAndSetsTheFrequency) {
    if (std::system("command -v rigctl >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "rigctl (libhamlib-utils) is not installed";
    }
    StartServer();
    // Model 2 is Hamlib's network client. Its error output joins the compared text, so a complaint
    // from it fails the test; of the four commands only the two "f" print something.
    const std::string command = "rigctl -m 2 -r 127.0.0.1:" + std::to_string(server.Port()) +
                                " f F 145800000 f M FM 0 2>&1";
    std::string output;
    bool finished = false;
    // Reading the pipe blocks until rigctl ends, so it has a thread of its own.
    std::thread client([&] {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe != nullptr) {
            char line[512];
            while (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
            ::pclose(pipe);
        }
        finished = true;  // read after the join only
    });
    // The owner's thread keeps running while the client talks.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (tuning.Retunes.empty() || modes.empty()) {
        owner.RunPending();
        std::this_thread::sleep_for(1ms);
        if (std::chrono::steady_clock::now() > until) break;
    }
    // The join comes before `output` and `finished` are read; the client thread writes both
    // without a lock.
    client.join();
    owner.RunPending();
    ASSERT_TRUE(finished);
    EXPECT_EQ(output, "145900000\n145800000\n");
    EXPECT_DOUBLE_EQ(tuning.Tuned, 145800000.0);
    EXPECT_EQ(modes, std::vector<int32_t>{ModeFM});
}

TEST_F(RigctlTest, MalformedLinesGetTheErrorAndOversizedOnesCloseTheConnection) {
    StartServer();
    Client c(server.Port());
    ASSERT_TRUE(c.Connected());
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once; 12 also counts the literal's own final zero.
    EXPECT_EQ(c.Ask(std::string("\x00\xff\x7f garbage", 12)), "RPRT -1\n");
    EXPECT_EQ(c.Ask("F 0x10"), "RPRT -1\n");
    EXPECT_EQ(c.Ask("f\r"), "145900000\n");  // CRLF line ends are fine
    EXPECT_EQ(c.Ask("f"), "145900000\n");    // still served
    // A line of exactly the limit is read; one byte more ends the connection.
    EXPECT_EQ(c.Ask("F " + std::string(TRigctlServer::MaxLineLength - 2, '1')), "RPRT -1\n");
    // Has no line end: passing the limit is enough for the error and the close.
    c.Send(std::string(TRigctlServer::MaxLineLength + 1, 'f'));
    EXPECT_EQ(c.Lines(1), "RPRT -1\n");
    EXPECT_TRUE(c.ClosedByServer());
    // Without a line end at all: the same once the limit is passed.
    Client endless(server.Port());
    // Sends may fail once the server has closed; their results do not matter here.
    for (int i = 0; i < 100; ++i) endless.Send(std::string(1000, 'x'));
    EXPECT_EQ(endless.Lines(1), "RPRT -1\n");
    EXPECT_TRUE(endless.ClosedByServer());
    // The queue is not run in this test, so refused input must not even have posted work.
    EXPECT_TRUE(tuning.Retunes.empty());
    EXPECT_TRUE(owner.queue.empty());
}

TEST_F(RigctlTest, SilentAndManyClientsNeverBlockTheOthers) {
    StartServer();
    // Silent clients fill every slot but one.
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < TRigctlServer::MaxClients - 1; ++i) {
        silent.push_back(std::make_unique<Client>(server.Port()));
        ASSERT_TRUE(silent.back()->Connected());
    }
    // One that sends half a line and stops.
    silent.back()->Send("F 1458");
    Client active(server.Port());
    // Takes the last free slot; the answer shows that the silent clients and the half line do not
    // hold it up.
    EXPECT_EQ(active.Ask("f"), "145900000\n");
    // One too many is closed at once; the others are still served.
    Client tooMany(server.Port());
    EXPECT_TRUE(tooMany.ClosedByServer());
    EXPECT_EQ(active.Ask("f"), "145900000\n");
    EXPECT_EQ(server.Clients(), TRigctlServer::MaxClients);
    // A client that asks and never reads is dropped once its replies pile up.
    silent.pop_back();
    // Connects into the slot just freed. The small receive buffer makes the unread replies back up
    // on the server's side soon.
    Client greedy(server.Port(), 4096);
    std::string many;
    for (int i = 0; i < 400; ++i) many += "\\dump_state\n";
    // Each send asks for 400 dumps in 4800 bytes. The loop normally ends when a send fails because
    // the server has dropped the connection; 2000 rounds are the upper bound.
    for (int i = 0; i < 2000 && greedy.Send(many); ++i) {
    }
    EXPECT_TRUE(greedy.ClosedByServer());
    EXPECT_EQ(active.Ask("f"), "145900000\n");
    // Stop ends it all at once, silent clients or not.
    const auto before = std::chrono::steady_clock::now();
    server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_TRUE(active.ClosedByServer());
}

TEST_F(RigctlTest, WorkPostedBeforeAStopDoesNothingAfterIt) {
    StartServer();
    Client c(server.Port());
    ASSERT_EQ(c.Ask("F 146000000"), "RPRT 0\n");
    ASSERT_EQ(c.Ask("M AM 0"), "RPRT 0\n");
    server.Stop();
    // Both pieces of work are still in the queue and run, but after Stop they must leave the
    // tuning and the mode alone. The replies came before the owner ran anything.
    EXPECT_EQ(owner.RunPending(), 2);
    EXPECT_TRUE(tuning.Retunes.empty());
    EXPECT_TRUE(modes.empty());
}

TEST_F(RigctlTest, ListensOnLoopbackOnlyByDefaultAndReportsAnAddressInUse) {
    TRigctlServer first(links);
    std::string error;
    ASSERT_TRUE(first.Start(TRigctlAddress{"127.0.0.1", 0}, error)) << error;
    TRigctlServer second(links);
    // The port is the one the first server was given, so it is surely taken while that server
    // lives.
    EXPECT_FALSE(second.Start(TRigctlAddress{"127.0.0.1", first.Port()}, error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    EXPECT_FALSE(second.Start(TRigctlAddress{"192.0.2.1", 0}, error));  // not this machine's
}
