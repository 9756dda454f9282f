// Work handed to the GUI thread from any thread: Post queues a function and returns at once; the
// GUI thread's event loop runs the queued functions in order. The queue is a mutex-guarded list
// and the wake-up an eventfd that the event loop watches, so the hand-over is synchronised
// where every thread (and ThreadSanitizer) sees it; the poster never waits for the GUI thread.
//
// Construct and destroy on the GUI thread, after the QCoreApplication exists. Functions still
// queued at destruction are dropped.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

class QSocketNotifier;

class TGuiQueue final : public QObject {
    Q_OBJECT
  public:
    TGuiQueue();
    ~TGuiQueue() override;
    TGuiQueue(const TGuiQueue&) = delete;
    TGuiQueue& operator=(const TGuiQueue&) = delete;

    // Any thread.
    void Post(std::function<void()> work);

  private:
    void Drain();

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    int eventFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};
