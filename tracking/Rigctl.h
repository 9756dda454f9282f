// A rigctl network server: the part of Hamlib's rigctl protocol (the one rigctld speaks) that
// satellite trackers such as gpredict use to drive a receiver's Doppler correction, so that the
// receiver follows a pass on Linux.
//
// Commands, one per line, in the short and the long form, plain or extended (a first character
// "+", ";", "|" or "," asks for the extended reply, whose records are separated by newlines or by
// that character):
//   f  \get_freq                 the frequency
//   F  \set_freq HZ              HZ in decimal, a fraction rounded to whole Hz
//   m  \get_mode                 mode and passband width
//   M  \set_mode MODE [WIDTH]    AM, SAM / ECSSUSB / ECSSLSB (ECSS), FM, LSB, USB, CW
//   v  \get_vfo, V \set_vfo VFOA, s \get_split_vfo, \get_powerstat, \get_lock_mode
//                                one VFO, no split, on, unlocked
//   \chk_vfo, \dump_state        the handshake of Hamlib's network client
//   q  Q  \quit                  closes the connection
// Set commands answer "RPRT 0", or "RPRT -1" for a bad argument; other commands are refused
// with "RPRT -11" (not available) and malformed lines with "RPRT -1". A line longer than
// MaxLineLength gets "RPRT -1" and its connection is closed; so is a client that does not read
// its replies (more than MaxPendingReply bytes waiting). Beyond MaxClients a new connection is
// closed at once. A silent client costs nothing: one poll loop on the server's own thread serves
// every connection without blocking.
//
// A frequency received moves the tuned frequency by the change of the downlink, as the tracker
// links do, so the user's own fine tuning is kept; the first frequency of a connection tunes to
// it exactly. The tuning runs on the owner's thread (posted through Links.Post); the server
// answers from the values the owner publishes (Publish) and, for "f", the last frequency the
// connection set.
//
// The server listens on 127.0.0.1 port 4532 unless it is given another address.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/Shared.h"
#include "tracking/Doppler.h"

namespace tracking {

struct TRigctlAddress {
    std::string Host = "127.0.0.1";  // a numeric IPv4 or IPv6 address
    uint16_t Port = 4532;            // 0: any free port (tests)
};

// "ADDRESS:PORT", "ADDRESS", ":PORT" or "[IPv6]:PORT"; numeric addresses only (no name look-up).
// False with the reason in `error`.
bool ParseRigctlAddress(const std::string& text, TRigctlAddress& address, std::string& error);

// Hamlib's mode names for the receiver's modes; nullptr for none.
const char* RigctlModeName(int32_t mode);
// The receiver's mode for a Hamlib mode name (exact, upper case), or 0 where none fits.
int32_t RigctlModeNumber(const std::string& name);

using TRigctlPost = std::function<void(std::function<void()>)>;

struct TRigctlLinks {
    TRigctlPost Post;                  // hands work to the owner's thread and returns at once
    TTrackerTuning* Tuning = nullptr;  // used on the owner's thread only
    std::function<void(int32_t mode)> SetMode;  // the owner's thread; empty: modes are refused
    std::function<void()> Changed;              // the owner's thread, after a posted tuning or mode
};

class TRigctlServer {
  public:
    static constexpr std::size_t MaxLineLength = 256;
    static constexpr std::size_t MaxPendingReply = 64 * 1024;
    static constexpr int MaxClients = 32;

    explicit TRigctlServer(TRigctlLinks links);
    ~TRigctlServer();
    TRigctlServer(const TRigctlServer&) = delete;
    TRigctlServer& operator=(const TRigctlServer&) = delete;

    // The owner's thread. Binds and listens, then serves on the server's thread. False with the
    // reason (address in use, not an address of this machine) in `error`.
    bool Start(const TRigctlAddress& address, std::string& error);
    // The owner's thread: closes every connection and ends the server's thread; work it posted
    // and that has not run yet does nothing.
    void Stop();
    bool Running() const { return thread_.joinable(); }
    uint16_t Port() const { return port_; }  // the port listened on

    // The owner's thread, after every change: what "f" (before a connection's first "F") and
    // "m" answer.
    void Publish(double tunedHz, int32_t mode, int32_t passbandHz);

    // Figures for the status and the tests (any thread).
    int Clients() const { return clients_.load(std::memory_order_relaxed); }
    uint64_t RefusedLines() const { return refused_.load(std::memory_order_relaxed); }
    uint64_t ClosedForAbuse() const { return closedForAbuse_.load(std::memory_order_relaxed); }
    // Frequencies the owner did not apply: the step would leave the receiver's range.
    uint64_t DroppedSteps() const;  // the owner's thread

    // The reply to one line (without its line end) of connection `client`, as the server's
    // thread gives it; close: the connection ends after the reply. Exposed for the tests.
    std::string Reply(const std::string& line, int64_t client, bool& close);

  private:
    struct TOwnerSide;
    void Serve();
    void ApplyFrequency(int64_t client, int64_t hz);

    TRigctlLinks links_;
    std::shared_ptr<TOwnerSide> owner_;
    std::thread thread_;
    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> clients_{0};
    std::atomic<uint64_t> refused_{0}, closedForAbuse_{0};
    // Published by the owner.
    Relaxed<int64_t> publishedHz_{0};
    Relaxed<int32_t> publishedMode_{0};
    Relaxed<int32_t> publishedWidth_{0};
    // The server thread's own (or the caller's of Reply): the last frequency each connection
    // set, and whether it set one.
    std::map<int64_t, int64_t> lastSetHz_;
};

}  // namespace tracking
