#include "app/GuiQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>

TGuiQueue::TGuiQueue() : eventFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    notifier_ = new QSocketNotifier(eventFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
}

TGuiQueue::~TGuiQueue() {
    notifier_->setEnabled(false);
    {
        const std::lock_guard lock(mutex_);
        queue_.clear();
    }
    if (eventFd_ >= 0) ::close(eventFd_);
}

void TGuiQueue::Post(std::function<void()> work) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(eventFd_, &one, sizeof one);
}

void TGuiQueue::Drain() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(eventFd_, &count, sizeof count);
    // One at a time, outside the lock: a function may post again (it then runs in this drain or
    // the next) or open a box whose own event loop drains the queue meanwhile.
    for (;;) {
        std::function<void()> work;
        {
            const std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}
