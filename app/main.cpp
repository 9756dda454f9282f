// trevixplus: the receiver program.
//
//   trevixplus           the FUNcube Dongle Pro+ (without one: playback-only mode)
//   trevixplus --demo    the emulated dongle and a simulated dongle sound card
//   trevixplus --help
//
// One instance per user runs (app/SingleInstance.h): a second start brings the running
// program's main window to the front and ends.
//
// SIGINT and SIGTERM close the main window (settings saved, recordings finished).
//
// Exit status: 0 after the main window has closed (or a second start handed over), 2 for a bad
// command line.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "app/Program.h"
#include "app/SingleInstance.h"
#include "controls/Fonts.h"

namespace {

// SIGINT and SIGTERM (Ctrl-C in the terminal, a session ending) close the main window as its
// close button does, so the settings are saved and a recording is finished: the handler only
// writes a byte that the event loop reads.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

void CloseOnSignals(TMainForm& window, QObject* owner) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [&window] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        // A modal window open (the card choice of a first start, a message box) is closed first,
        // as Esc would, and the main window once its modal loop has returned: a close under a
        // modal loop would leave that loop running and the program with it.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
            QTimer::singleShot(0, &window, [&window] { window.close(); });
            return;
        }
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    TProgramOptions options;
    bool help = false;
    std::string error;
    if (!ParseProgramOptions(args, options, help, error)) {
        std::cerr << "trevixplus: " << error << '\n' << ProgramUsage();
        return 2;
    }
    if (help) {
        std::cout << ProgramUsage();
        return 0;
    }

    QApplication app(argc, argv);
    // The application's title; not its display name, which Qt would append to every window's
    // caption ("TrevixPlus" stays "TrevixPlus").
    QApplication::setApplicationName("Trevix+");
    // The main window's close ends the program (its closing sequence asks to quit), not the
    // last of the other windows.
    QApplication::setQuitOnLastWindowClosed(false);
    // The desktop entry the windows belong to (trevixplus.desktop: a Wayland shell takes their
    // name and icon from it), and the icon of the desktop's theme, else the built-in one.
    QGuiApplication::setDesktopFileName("trevixplus");
    QIcon builtIn;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        builtIn.addFile(QString(":/icons/%1x%1/trevixplus.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(QIcon::fromTheme("trevixplus", builtIn));

    TSingleInstance instance;
    if (!instance.Claim()) {
        std::cerr << (instance.RaiseDelivered()
                          ? "trevixplus: already running; its window was brought to the front\n"
                          : "trevixplus: already running (it did not answer)\n");
        return 0;
    }
    InstallWindowFonts();
    int status = 0;
    {
        TProgram program(options);
        instance.OnRaise = [&program] {
            TMainForm& w = *program.MainForm;
            if (w.isMinimized()) w.showNormal();
            w.show();
            w.raise();
            w.activateWindow();
        };
        CloseOnSignals(*program.MainForm, &app);
        program.Show();
        status = QApplication::exec();
        instance.OnRaise = nullptr;
    }
    return status;
}
