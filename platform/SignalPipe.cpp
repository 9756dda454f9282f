/*
 * Carries termination signals from a handler to ordinary code through a non-blocking pipe. A
 * handler gets no object, so OnSignal() finds the pipe through handlerFd, which the constructor
 * sets and the destructor clears. That variable and the saved handlers are shared by the whole
 * process, hence one object at a time.
 */
#include "platform/SignalPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

namespace {

constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end for the handler; -1 when no TSignalPipe lives.
std::atomic<int> handlerFd{-1};
struct sigaction previous[std::size(Signals)];

extern "C" void OnSignal(int signal) {
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const int fd = handlerFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        // A full pipe drops the byte: enough of them are waiting already.
        [[maybe_unused]] const ssize_t put = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

TSignalPipe::TSignalPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    // Set before the handlers go in, so that the first signal already finds the pipe.
    handlerFd.store(writeFd_, std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t k = 0; k < std::size(Signals); ++k) {
        ::sigaction(Signals[k], &action, &previous[k]);
    }
}

TSignalPipe::~TSignalPipe() {
    if (readFd_ < 0) return;
    // The old handlers return before the descriptors are closed, so later signals no longer lead
    // to this pipe.
    for (std::size_t k = 0; k < std::size(Signals); ++k) {
        ::sigaction(Signals[k], &previous[k], nullptr);
    }
    handlerFd.store(-1, std::memory_order_relaxed);
    ::close(readFd_);
    ::close(writeFd_);
}

int TSignalPipe::TakeSignal() {
    unsigned char byte = 0;
    return readFd_ >= 0 && ::read(readFd_, &byte, 1) == 1 ? byte : 0;
}
