// The signals that ask a program to end (SIGTERM from the desktop session or `kill`, SIGINT from
// Ctrl-C in a terminal, SIGHUP when the terminal goes), turned into bytes on a pipe that the GUI
// thread watches (a QSocketNotifier on ReadFd()), so that the program ends through its own close,
// saving its settings, instead of being cut off. The handler only writes the signal's number to
// the pipe (async-signal-safe); the watcher reads it with TakeSignal().
//
// One per process, made on the GUI thread before the event loop; its destructor puts the
// previous handlers back.
#pragma once

class TSignalPipe {
  public:
    TSignalPipe();
    ~TSignalPipe();
    TSignalPipe(const TSignalPipe&) = delete;
    TSignalPipe& operator=(const TSignalPipe&) = delete;

    // False when the pipe could not be made (the signals then keep their default action).
    bool Ok() const { return readFd_ >= 0; }
    int ReadFd() const { return readFd_; }
    // The next signal that arrived, 0 when none is waiting (the pipe does not block).
    int TakeSignal();

  private:
    int readFd_ = -1;
    int writeFd_ = -1;
};
