/*
 * Serves a line-based text protocol over TCP, in the manner of Hamlib's rigctld, so that other
 * programs can read and tune the receiver. One thread, begun by Start and ended by Stop, runs
 * Serve: it polls the sockets, cuts the input into lines, has Reply answer them and sends the
 * answers. Questions are answered from what Publish stored or from the client's own last set
 * frequency. Changes travel through links_.Post to the owner's thread, where a shared TOwnerSide
 * holds the links and the Doppler state. Stop joins the thread before it replaces that object.
 */
#include "tracking/Rigctl.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/Sdr.h"

namespace tracking {

namespace {

// Hamlib's return codes as rigctld sends them after "RPRT".
constexpr int RigOk = 0;
// Answers a malformed line, a wrong number of arguments or a value out of range; a well-formed
// command that is not in Commands gets RigNotAvailable instead.
constexpr int RigInvalid = -1;        // RIG_EINVAL
constexpr int RigNotAvailable = -11;  // RIG_ENAVAIL

// Hamlib's mode bits.
constexpr uint64_t ModeBitAM = 0x1, ModeBitCW = 0x2, ModeBitUSB = 0x4, ModeBitLSB = 0x8,
                   ModeBitFM = 0x20, ModeBitSAM = 0x10000;
// Goes out in dump_state as 0x1002f, the sum of 0x1, 0x2, 0x4, 0x8, 0x20 and 0x10000. A mode added
// to RigctlModeName needs its bit here too, or clients are not told of it.
constexpr uint64_t AllModeBits =
    ModeBitAM | ModeBitCW | ModeBitUSB | ModeBitLSB | ModeBitFM | ModeBitSAM;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits with an optional fraction ("145800000", "145800000.000000"), rounded to whole
// Hz; at most 10 digits before the point and 12 after it.
bool ParseHz(const std::string& text, int64_t& hz) {
    // Only the first fraction digit decides the rounding: "145800000.5" gives 145800001,
    // "145800000.49" gives 145800000. A bare point at the end is accepted, a text that starts with
    // the point is not.
    std::size_t i = 0;
    int64_t whole = 0;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        whole = whole * 10 + (text[i] - '0');
        ++i;
        // The limit also keeps `whole` far inside int64_t, so the multiplication above cannot
        // overflow.
        if (++digits > 10) return false;
    }
    if (digits == 0) return false;
    bool roundUp = false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        const std::size_t first = i;
        while (i < text.size() && IsDigit(text[i]) && i - first < 12) ++i;
        if (i > first) roundUp = text[first] >= '5';
    }
    // Whatever the loops did not consume makes the text invalid: a unit, a second point, a 13th
    // fraction digit. `hz` is written only on success.
    if (i != text.size()) return false;
    hz = whole + (roundUp ? 1 : 0);
    return true;
}

// An integer with an optional sign, at most 9 digits (a passband width).
bool ParseWidth(const std::string& text, int64_t& width) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // One to nine digits must follow the sign, so a lone "-" fails and v stays below 1000000000.
    if (i == text.size() || text.size() - i > 9) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) return false;
        v = v * 10 + (text[i] - '0');
    }
    width = negative ? -v : v;
    return true;
}

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// What Hamlib's network client reads at its open: the receiver's capabilities (protocol 1).
std::string DumpState() {
    // The client reads most of this text by position, so the lines must keep their order and
    // number. The receive range is spelled out and has to agree with MinTunedHz and MaxTunedHz.
    std::string s;
    s += "1\n";  // protocol version
    s += "2\n";  // the model a rigctl client reports (its network model)
    s += "0\n";  // ITU region
    // Receive range (the tuned range), modes, no power, VFO A, antenna 1; no transmit range.
    s += "150000.000000 2100000000.000000 " + Hex(AllModeBits) + " -1 -1 0x1 0x1\n";
    // The first line of zeros ends the list of receive ranges; the second is the whole transmit
    // list, an end with nothing before it.
    s += "0 0 0 0 0 0 0\n";
    s += "0 0 0 0 0 0 0\n";
    s += Hex(AllModeBits) + " 1\n";  // tuning step: 1 Hz in every mode
    // A pair of zeros ends a list as well: here the tuning steps, further down the passband
    // widths.
    s += "0 0\n";
    // The default passband widths.
    s += Hex(ModeBitUSB | ModeBitLSB) + " 2400\n";
    s += Hex(ModeBitCW) + " 500\n";
    s += Hex(ModeBitAM | ModeBitSAM) + " 6000\n";
    s += Hex(ModeBitFM) + " 12000\n";
    s += "0 0\n";
    s += "0\n0\n0\n0\n";                    // max RIT, XIT, IF shift; announces
    s += "0\n0\n";                          // no preamplifier, no attenuator
    s += "0x0\n0x0\n0x0\n0x0\n0x0\n0x0\n";  // functions, levels, parameters: none
    s += "vfo_ops=0x0\nptt_type=0x0\ntargetable_vfo=0x0\n";
    s += "has_set_vfo=0\nhas_get_vfo=1\nhas_set_freq=1\nhas_get_freq=1\n";
    s += "has_set_conf=0\nhas_get_conf=0\nhas_power2mW=0\nhas_mW2power=0\ntimeout=0\n";
    s += "done\n";
    return s;
}

std::string Report(int code) { return "RPRT " + std::to_string(code) + "\n"; }

struct TCommand {
    char Short = 0;
    const char* Long = nullptr;
};
constexpr TCommand Commands[] = {
    {'f', "get_freq"},    {'F', "set_freq"}, {'m', "get_mode"},      {'M', "set_mode"},
    {'v', "get_vfo"},     {'V', "set_vfo"},  {'s', "get_split_vfo"}, {'q', "quit"},
    {'Q', "quit"},        {0, "chk_vfo"},    {0, "dump_state"},      {0, "get_powerstat"},
    {0, "get_lock_mode"},
};

// The descriptor becomes -1, so a second call does nothing and cannot close a number the system
// has since given to another file.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// --- addresses and modes ---

bool ParseRigctlAddress(const std::string& text, TRigctlAddress& address, std::string& error) {
    // Starts from the defaults of TRigctlAddress, and each part found replaces one: "" keeps both,
    // ":5000" changes only the port, "[HOST]:5000" changes both. The caller's `address` is written
    // only once everything has passed, so a failure leaves it as it was.
    TRigctlAddress parsed;
    std::string host = text, port;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos) {
            error = "bad address " + text;
            return false;
        }
        host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                error = "bad address " + text;
                return false;
            }
            port = rest.substr(1);
            if (port.empty()) {
                error = "bad port in " + text;
                return false;
            }
        }
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        // More than one colon means an IPv6 address without brackets, whose last group could not
        // be told from a port.
        if (text.find(':') != colon) {
            error = "write an IPv6 address in brackets: [" + text + "]:PORT";
            return false;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty()) {
            error = "bad port in " + text;
            return false;
        }
    }
    if (!host.empty()) {
        in_addr v4{};
        in6_addr v6{};
        // inet_pton takes numeric addresses only, so no name lookup can hold up the caller.
        if (::inet_pton(AF_INET, host.c_str(), &v4) != 1 &&
            ::inet_pton(AF_INET6, host.c_str(), &v6) != 1) {
            error = "not a numeric address: " + host;
            return false;
        }
        parsed.Host = host;
    }
    if (!port.empty()) {
        int64_t value = 0;
        // ParseWidth allows a sign and nine digits, which a port may not have, hence the extra
        // tests: "+80" fails on its sign, "123456" on its length and "70000" on the range.
        if (port.size() > 5 || !ParseWidth(port, value) || port.front() == '-' ||
            port.front() == '+' || value < 1 || value > 65535) {
            error = "bad port " + port;
            return false;
        }
        parsed.Port = static_cast<uint16_t>(value);
    }
    address = parsed;
    return true;
}

// Null for a mode that has no name here; get_mode then sends "None".
const char* RigctlModeName(int32_t mode) {
    switch (mode) {
        case ModeAM:
            return "AM";
        case ModeECSS:
            return "SAM";
        case ModeFM:
            return "FM";
        case ModeLSB:
            return "LSB";
        case ModeUSB:
            return "USB";
        case ModeCW:
            return "CW";
        default:
            return nullptr;
    }
}

int32_t RigctlModeNumber(const std::string& name) {
    if (name == "AM") return ModeAM;
    // Both ECSS sideband names lead to the one ModeECSS, so a client that sets "ECSSUSB" reads
    // "SAM" once the new mode is published.
    if (name == "SAM" || name == "ECSSUSB" || name == "ECSSLSB") return ModeECSS;
    if (name == "FM") return ModeFM;
    if (name == "LSB") return ModeLSB;
    if (name == "USB") return ModeUSB;
    if (name == "CW") return ModeCW;
    // 0 stands for an unknown name and set_mode tests for it, so none of the Mode constants may be
    // 0.
    return 0;
}

// --- the owner's side ---

// Lives as long as the server or work it posted; reached only on the owner's thread.
struct TRigctlServer::TOwnerSide {
    TRigctlLinks Links;
    bool Alive = true;  // cleared by Stop: posted work that runs later does nothing
    TDopplerFollower Doppler;
    // Serve numbers its connections from 1, so -1 matches none and the first frequency after a
    // start begins a new Doppler state.
    int64_t Client = -1;  // the connection whose frequencies the Doppler state follows
    // Frequencies refused because the step would have left the receiver's range. Stop carries the
    // count into the next owner side.
    uint64_t Dropped = 0;
};

TRigctlServer::TRigctlServer(TRigctlLinks links)
    : links_(std::move(links)), owner_(std::make_shared<TOwnerSide>()) {
    owner_->Links = links_;
}

TRigctlServer::~TRigctlServer() {
    // Must come first: the thread uses this object's members until Stop has joined it.
    Stop();
    owner_->Alive = false;
}

uint64_t TRigctlServer::DroppedSteps() const { return owner_->Dropped; }

void TRigctlServer::Publish(double tunedHz, int32_t mode, int32_t passbandHz) {
    // llround has no specified result for a NaN or an infinity, so those are published as 0.
    publishedHz_ = std::isfinite(tunedHz) ? static_cast<int64_t>(std::llround(tunedHz)) : 0;
    publishedMode_ = mode;
    publishedWidth_ = passbandHz;
}

void TRigctlServer::ApplyFrequency(int64_t client, int64_t hz) {
    // Posted from the server's thread; runs on the owner's.
    std::weak_ptr<TOwnerSide> weak = owner_;
    if (!links_.Post) return;
    // The work may run after a Stop or after the server is gone. It therefore holds a weak pointer
    // and never `this`: either the lock fails or Alive is false, and nothing is tuned.
    links_.Post([weak, client, hz] {
        const auto owner = weak.lock();
        if (!owner || !owner->Alive || owner->Links.Tuning == nullptr) return;
        TTrackerTuning& tuning = *owner->Links.Tuning;
        // A new connection starts from where the receiver is tuned now: its first frequency
        // tunes there exactly.
        if (owner->Client != client) {
            owner->Client = client;
            owner->Doppler.Start(tuning.TunedFreq());
        }
        // With the receiver at 145800000 a new client's 145803000 is a step of 3000. If the user
        // then tunes 200 Hz higher, to 145803200, the client's next 145802990 is a step of -10 and
        // gives 145803190: the 200 Hz are kept.
        if (!owner->Doppler.CanApply(hz, true, tuning)) {
            // The last downlink stays as it was, so the next frequency is measured from the same
            // base. The client already had its RPRT 0 when the work was posted; this count is what
            // records the refusal.
            ++owner->Dropped;
            return;
        }
        owner->Doppler.Apply(hz, true, tuning);
        if (owner->Links.Changed) owner->Links.Changed();
    });
}

// --- one line ---

std::string TRigctlServer::Reply(const std::string& rawLine, int64_t client, bool& close) {
    close = false;
    std::string line = rawLine;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Counts the refusal and gives a plain report, even when the line asked for an extended reply.
    auto refuse = [&](int code) {
        refused_.fetch_add(1, std::memory_order_relaxed);
        return Report(code);
    };
    for (const char c : line) {
        // Compared as unsigned because char may be signed: a byte from 0x80 up would then be
        // negative and count as a control character.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return refuse(RigInvalid);
    }
    // Leading blanks are allowed, as gpredict pads its numbers.
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) return {};  // an empty line asks nothing
    bool extended = false;
    char separator = '\n';
    // The prefix also picks the separator. "+f" answers "get_freq:", "Frequency: 145800000" and
    // "RPRT 0" on three lines; ";f" answers "get_freq:;Frequency: 145800000;RPRT 0" on one.
    if (line[at] == '+' || line[at] == ';' || line[at] == '|' || line[at] == ',') {
        extended = true;
        separator = line[at] == '+' ? '\n' : line[at];
        ++at;
    }
    // The command: "\name" or one character.
    std::string name;
    char letter = 0;
    if (at < line.size() && line[at] == '\\') {
        const std::size_t end = line.find_first_of(" \t", at);
        name = line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end == std::string::npos ? line.size() : end;
        if (name.empty()) return refuse(RigInvalid);
    } else if (at < line.size()) {
        letter = line[at++];
        // A one-letter command needs a blank before its argument: "F 145800000" is taken,
        // "F145800000" is refused.
        if (at < line.size() && line[at] != ' ' && line[at] != '\t') return refuse(RigInvalid);
    } else {
        return refuse(RigInvalid);
    }
    std::vector<std::string> args;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        const std::size_t end = line.find_first_of(" \t", start);
        args.push_back(
            line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // Bounds the list; the commands below take two arguments at most.
        if (args.size() > 3) return refuse(RigInvalid);
        at = end == std::string::npos ? line.size() : end;
    }
    const TCommand* command = nullptr;
    for (const TCommand& c : Commands) {
        // `letter` is 0 for a command given by its long name. Without the test it would match the
        // entries that have no short form, whose Short is 0 too.
        if ((letter != 0 && c.Short == letter) || (!name.empty() && name == c.Long)) command = &c;
    }
    if (command == nullptr) {
        // A known shape of command that this receiver does not offer.
        return refuse(RigNotAvailable);
    }
    const std::string longName = command->Long;
    const std::string sep(1, separator);
    // Extended replies: "name:" then one "Label: value" record per value, then the report.
    auto getReply = [&](const std::vector<std::pair<std::string, std::string>>& values) {
        std::string reply;
        if (!extended) {
            for (const auto& v : values) reply += v.second + "\n";
            return reply;
        }
        reply = longName + ":";
        for (const auto& v : values) reply += sep + v.first + ": " + v.second;
        return reply + sep + Report(RigOk);
    };
    // Counts failures itself, so the set commands return through it and not through `refuse`. The
    // extended form repeats the arguments after the command's name.
    auto setReply = [&](int code) {
        if (code != RigOk) refused_.fetch_add(1, std::memory_order_relaxed);
        if (!extended) return Report(code);
        std::string reply = longName + ":";
        for (const auto& a : args) reply += " " + a;
        return reply + sep + Report(code);
    };
    const auto argsAre = [&](std::size_t low, std::size_t high) {
        return args.size() >= low && args.size() <= high;
    };

    if (longName == "quit") {
        // Serve sends the report first and closes the connection once it is out.
        close = true;
        return Report(RigOk);
    }
    if (longName == "get_freq") {
        if (!argsAre(0, 0)) return refuse(RigInvalid);
        // A client that has set a frequency reads that same value back. The tuning happens later
        // on the owner's thread and may include the user's fine tuning, so the published value
        // could differ from what the client just sent.
        const auto set = lastSetHz_.find(client);
        const int64_t hz = set != lastSetHz_.end() ? set->second : int64_t(publishedHz_);
        return getReply({{"Frequency", std::to_string(hz)}});
    }
    if (longName == "set_freq") {
        int64_t hz = 0;
        // The order of the tests matters: args[0] exists only after the count has passed, and `hz`
        // holds a value only after ParseHz succeeded.
        if (!argsAre(1, 1) || !ParseHz(args[0], hz) || hz < MinDownlinkHz || hz > MaxDownlinkHz) {
            return setReply(RigInvalid);
        }
        lastSetHz_[client] = hz;
        ApplyFrequency(client, hz);
        // RPRT 0 says that the frequency was accepted and handed over, not that the receiver is
        // already tuned to it.
        return setReply(RigOk);
    }
    if (longName == "get_mode") {
        if (!argsAre(0, 0)) return refuse(RigInvalid);
        const char* mode = RigctlModeName(publishedMode_);
        return getReply({{"Mode", mode != nullptr ? mode : "None"},
                         {"Passband", std::to_string(int32_t(publishedWidth_))}});
    }
    if (longName == "set_mode") {
        int64_t width = 0;
        // The passband must be a well-formed number if it is given, but only the mode is passed
        // on; the width has no effect.
        if (!argsAre(1, 2) || (args.size() == 2 && !ParseWidth(args[1], width))) {
            return setReply(RigInvalid);
        }
        const int32_t mode = RigctlModeNumber(args[0]);
        if (mode == 0 || !links_.SetMode || !links_.Post) return setReply(RigInvalid);
        std::weak_ptr<TOwnerSide> weak = owner_;
        // Same pattern as in ApplyFrequency: the links are reached through the owner side on the
        // owner's thread, and only while it is alive.
        links_.Post([weak, mode] {
            const auto owner = weak.lock();
            if (!owner || !owner->Alive || !owner->Links.SetMode) return;
            owner->Links.SetMode(mode);
            if (owner->Links.Changed) owner->Links.Changed();
        });
        return setReply(RigOk);
    }
    if (longName == "get_vfo") {
        if (!argsAre(0, 0)) return refuse(RigInvalid);
        return getReply({{"VFO", "VFOA"}});
    }
    if (longName == "set_vfo") {
        // There is a single VFO, so its usual names are accepted and change nothing.
        const bool ok = argsAre(1, 1) && (args[0] == "VFOA" || args[0] == "currVFO" ||
                                          args[0] == "Main" || args[0] == "VFO");
        return setReply(ok ? RigOk : RigInvalid);
    }
    if (longName == "get_split_vfo") {
        if (!argsAre(0, 0)) return refuse(RigInvalid);
        return getReply({{"Split", "0"}, {"TX VFO", "VFOA"}});
    }
    if (longName == "get_powerstat") {
        if (!argsAre(0, 0)) return refuse(RigInvalid);
        return getReply({{"Power Status", "1"}});
    }
    if (longName == "get_lock_mode") {
        // The receiver has no front panel lock: always unlocked.
        if (!argsAre(0, 0)) return refuse(RigInvalid);
        return getReply({{"Locked", "0"}});
    }
    if (longName == "chk_vfo") {
        if (!argsAre(0, 0)) return refuse(RigInvalid);
        return extended ? getReply({{"ChkVFO", "0"}}) : std::string("0\n");
    }
    // dump_state
    if (!argsAre(0, 0)) return refuse(RigInvalid);
    // Sent in the same form with or without an extended prefix, and with no RPRT line after it.
    return DumpState();
}

// --- the server's thread ---

bool TRigctlServer::Start(const TRigctlAddress& address, std::string& error) {
    if (Running()) {
        error = "the rigctl server runs already";
        return false;
    }
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        // Whichever inet_pton accepts the text decides the family. Both views lie over the same
        // storage, which is large enough for either address type.
        if (::inet_pton(AF_INET, address.Host.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(address.Port);
            length = sizeof *v4;
        } else if (::inet_pton(AF_INET6, address.Host.c_str(), &v6->sin6_addr) == 1) {
            family = AF_INET6;
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(address.Port);
            length = sizeof *v6;
        } else {
            error = "not a numeric address: " + address.Host;
            return false;
        }
    }
    listenFd_ = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Keeps an IPv6 listener to IPv6 alone, whatever the system's default is.
    if (family == AF_INET6) ::setsockopt(listenFd_, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(listenFd_, 16) != 0) {
        // The text is built before CloseFd, since close may change errno.
        error = "rigctl server on " + address.Host + ":" + std::to_string(address.Port) + ": " +
                std::strerror(errno);
        CloseFd(listenFd_);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    // With port 0 the system picks a free one, so the port in use is read back from the socket.
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    // Serve waits in poll without a timeout; a byte in this pipe is how Stop wakes it.
    if (::pipe2(wakeFd_, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        CloseFd(listenFd_);
        return false;
    }
    owner_->Alive = true;
    // Each run numbers its connections from 1 again, so a number kept from an earlier run could be
    // taken for the new run's first client.
    owner_->Client = -1;
    lastSetHz_.clear();
    stop_ = false;
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void TRigctlServer::Stop() {
    if (thread_.joinable()) {
        // Set before the byte is written, so the thread finds it true when it wakes.
        stop_ = true;
        const char wake = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_[1], &wake, 1);
        thread_.join();
    }
    CloseFd(listenFd_);
    CloseFd(wakeFd_[0]);
    CloseFd(wakeFd_[1]);
    // Work posted before the stop and not yet run does nothing; a later Start makes it live
    // again only for work it posts itself (a new owner side).
    owner_->Alive = false;
    auto fresh = std::make_shared<TOwnerSide>();
    fresh->Links = links_;
    // The count covers the server's whole life, not one run.
    fresh->Dropped = owner_->Dropped;
    owner_ = fresh;
}

void TRigctlServer::Serve() {
    struct TClient {
        int Fd = -1;
        int64_t Id = 0;
        std::string In, Out;
        bool Closing = false;  // close once Out is sent
    };
    std::vector<TClient> clients;
    int64_t nextId = 1;
    std::vector<pollfd> fds;
    while (!stop_) {
        fds.clear();
        // Slots 0 and 1 are the pipe and the listener, so clients[i] belongs to fds[i + 2]. This
        // holds because clients are only appended while the results are read and are erased at the
        // end of the round.
        fds.push_back({wakeFd_[0], POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        for (const auto& c : clients) {
            // A closing connection is no longer read, it only waits for its output to drain. poll
            // reports errors and hang-ups even when no event is asked for.
            short events = c.Closing ? 0 : POLLIN;
            if (!c.Out.empty()) events |= POLLOUT;
            fds.push_back({c.Fd, events, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (stop_) break;
        // The connections polled this time; those accepted below wait for the next poll.
        const std::size_t polled = clients.size();
        if (fds[1].revents & POLLIN) {
            // The listener does not block, so this takes every waiting connection until accept4
            // fails, normally because none is left.
            for (;;) {
                const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                // Accepted and closed at once; left in the queue, it would make the listener
                // readable again and poll would return without pause.
                if (static_cast<int>(clients.size()) >= MaxClients) {
                    ::close(fd);
                    closedForAbuse_.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                TClient c;
                c.Fd = fd;
                c.Id = nextId++;
                clients.push_back(std::move(c));
            }
        }
        for (std::size_t i = 0; i < polled; ++i) {
            TClient& c = clients[i];
            const short revents = fds[i + 2].revents;
            if (revents == 0) continue;
            bool drop = (revents & (POLLERR | POLLNVAL)) != 0;
            if (!drop && (revents & (POLLIN | POLLHUP)) && !c.Closing) {
                char buffer[1024];
                const ssize_t n = ::recv(c.Fd, buffer, sizeof buffer, 0);
                if (n == 0) {
                    drop = true;
                } else if (n < 0) {
                    drop = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
                } else {
                    c.In.append(buffer, static_cast<std::size_t>(n));
                    std::size_t end;
                    // One read may hold several lines or part of one. Complete lines are answered
                    // in order, the rest stays in In for the next read, and lines after a quit are
                    // not answered.
                    while (!c.Closing && (end = c.In.find('\n')) != std::string::npos) {
                        // The overlong line is left in In, so that the test below finds it and
                        // ends the connection.
                        if (end > MaxLineLength) break;
                        const std::string line = c.In.substr(0, end);
                        c.In.erase(0, end + 1);
                        bool close = false;
                        c.Out += Reply(line, c.Id, close);
                        c.Closing = close;
                    }
                    // A line that outgrows the limit: one error reply, then the connection ends.
                    const std::size_t pending = c.In.find('\n');
                    // Measures the first line whether or not its end has arrived, so a client that
                    // never sends a newline cannot make In grow without bound.
                    if (!c.Closing &&
                        (pending != std::string::npos ? pending : c.In.size()) > MaxLineLength) {
                        c.Out += Report(RigInvalid);
                        c.In.clear();
                        c.Closing = true;
                        refused_.fetch_add(1, std::memory_order_relaxed);
                        closedForAbuse_.fetch_add(1, std::memory_order_relaxed);
                    }
                    if (c.Out.size() > MaxPendingReply) {
                        // It does not read what it asked for.
                        drop = true;
                        closedForAbuse_.fetch_add(1, std::memory_order_relaxed);
                    }
                }
            }
            if (!drop && !c.Out.empty() && (revents & POLLOUT)) {
                const ssize_t n = ::send(c.Fd, c.Out.data(), c.Out.size(), MSG_NOSIGNAL);
                if (n > 0) {
                    c.Out.erase(0, static_cast<std::size_t>(n));
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    drop = true;
                }
            }
            if (!drop && (revents & POLLHUP) && c.Out.empty()) drop = true;
            if (c.Closing && c.Out.empty()) drop = true;
            // Keeps the descriptor in a negative form that also works for 0: 5 becomes -6 and 0
            // becomes -1. Erasing here would shift the clients against fds.
            if (drop) c.Fd = -(c.Fd + 1);  // marked; removed below
        }
        // Replies are sent at the next POLLOUT; try at once as well, which is the usual case.
        for (auto& c : clients) {
            if (c.Fd >= 0 && !c.Out.empty()) {
                const ssize_t n =
                    ::send(c.Fd, c.Out.data(), c.Out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                // What the socket does not take stays in Out, and the next round asks poll for
                // POLLOUT.
                if (n > 0) c.Out.erase(0, static_cast<std::size_t>(n));
                if (c.Closing && c.Out.empty()) c.Fd = -(c.Fd + 1);
            }
        }
        // Runs backwards so that an erase does not move the entries still to be looked at.
        for (std::size_t i = clients.size(); i-- > 0;) {
            if (clients[i].Fd < 0) {
                ::close(-(clients[i].Fd + 1));
                // The remembered frequency goes with its connection; numbers are not reused within
                // a run, so the entry would never be read again.
                lastSetHz_.erase(clients[i].Id);
                clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        clients_.store(static_cast<int>(clients.size()), std::memory_order_relaxed);
    }
    // Reached by a stop or a failed poll. Replies still unsent are dropped with their connections;
    // the listener and the pipe stay open until Stop closes them.
    for (auto& c : clients) ::close(c.Fd >= 0 ? c.Fd : -(c.Fd + 1));
    lastSetHz_.clear();
    clients_.store(0, std::memory_order_relaxed);
}

}  // namespace tracking
