// One trevixplus per user: a second start must not fight the first for the dongle (its HID
// interface and its sound input) nor for the settings file, which the first rewrites at its
// close. The first instance holds a lock file and listens on a local socket, both in the user's
// runtime folder ($XDG_RUNTIME_DIR, else a private /tmp/trevixplus-<uid>); a second instance
// finds the lock taken, asks the first through the socket to bring its main window to the
// front, and ends. A lock left by a program that crashed is taken over (the lock file names its
// process).
//
// GUI thread, after the QApplication exists.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

class TSingleInstance final : public QObject {
    Q_OBJECT
  public:
    // folder: where the lock and the socket go ("": the user's runtime folder). Where no private
    // folder can be had, Claim lets every start run.
    explicit TSingleInstance(const QString& folder = {});
    ~TSingleInstance() override;

    // True: this is the first instance; it holds the lock from now on and OnRaise runs for every
    // later start. False: another instance runs; it has been asked to show its window (when it
    // answers within a few seconds).
    bool Claim();
    // Whether the running instance took the request (after Claim returned false).
    bool RaiseDelivered() const { return delivered_; }

    std::function<void()> OnRaise;

    QString LockPath() const { return folder_ + "/trevixplus.lock"; }
    QString SocketPath() const { return folder_ + "/trevixplus.socket"; }

  private:
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    bool delivered_ = false;
};
