// The program's message sink: FatalError, ShowWarning and ShowDeviceError as warning boxes
// owned by the main window, application-modal, so that no other window's handler runs behind
// them. Boxes come one at a time, in the order raised; the caller never waits for a box.
//
// Any thread may raise a message: it is posted to the GUI thread, and the raising thread goes
// on at once (it never waits for the GUI thread, which may be waiting for it in Stop).
//
// FatalError: the first one, from any thread, wins; every later message (fatal or not) is only
// written to standard error. On the GUI thread, right after the handler that raised it
// returns, StopForFatal runs (KeyBusy cleared, the run stopped) and the fatal box is shown
// before any box still waiting; when the user closes it, CloseForFatal closes the main window,
// which runs the closing sequence. Callers of FatalError go on using the program's objects
// meanwhile, which stay until the event loop has ended.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Messages.h"

class QWidget;
class TGuiQueue;

inline constexpr char MessageCaption[] = "Trevix+";

class TMessageBoxes final : public QObject, public TMessageSink {
    Q_OBJECT
  public:
    // Construct on the GUI thread; messages reach it through queue, which outlives this object.
    explicit TMessageBoxes(TGuiQueue& queue);
    ~TMessageBoxes() override;

    // The owner of the boxes (the main window); none: boxes without an owner.
    void SetOwner(QWidget* owner) { owner_ = owner; }

    // --- TMessageSink (any thread) ---
    void Fatal(const std::string& text) override;
    void Warning(const std::string& text) override;
    void DeviceError(const std::string& caption, const std::string& text) override;
    // A box with its own caption (the settings file's "Trevix+ problem"); any thread.
    void Box(const std::string& caption, const std::string& text);

    // GUI thread, set once by the program.
    std::function<void()> StopForFatal;
    std::function<void()> CloseForFatal;
    // A device error just arrived on the GUI thread; true when it has been dealt with otherwise
    // (the dongle is gone: a fatal error was raised) and its own box is not shown.
    std::function<bool(const std::string& caption)> BeforeDeviceBox;

    bool FatalRaised() const { return fatal_.load(std::memory_order_relaxed); }
    // The box on screen now, if any (tests click it).
    QMessageBox* CurrentBox() const { return current_.data(); }
    // Every box shown so far: caption and text (GUI thread).
    struct TShown {
        std::string Caption;
        std::string Text;
        bool Fatal = false;
    };
    const std::vector<TShown>& Shown() const { return shown_; }

  private:
    struct TPending {
        std::string Caption;
        std::string Text;
        bool Fatal = false;
    };
    void Post(TPending message, bool isDeviceError);
    void Arrive(TPending message, bool isDeviceError);
    void ShowNext();
    void BoxFinished();

    TGuiQueue& gui_;
    std::atomic<bool> fatal_{false};
    QPointer<QWidget> owner_;
    QPointer<QMessageBox> current_;
    bool currentFatal_ = false;
    std::deque<TPending> queue_;
    std::vector<TShown> shown_;
};
