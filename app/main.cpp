// trevixplus: the receiver program.
//
//   trevixplus           the FUNcube Dongle Pro+ (without one: playback-only mode)
//   trevixplus --demo    the emulated dongle and a simulated dongle sound card
//   trevixplus --help
//
// One instance per user runs (app/SingleInstance.h): a second start brings the running
// program's main window to the front and ends.
//
// Exit status: 0 after the main window has closed (or a second start handed over), 2 for a bad
// command line.
#include <QApplication>
#include <cstdio>
#include <iostream>

#include "app/Program.h"
#include "app/SingleInstance.h"
#include "controls/Fonts.h"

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
    QApplication::setApplicationName("Trevix+");
    QApplication::setApplicationDisplayName("Trevix+");
    // The main window's close ends the program (its closing sequence asks to quit), not the
    // last of the other windows.
    QApplication::setQuitOnLastWindowClosed(false);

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
        program.Show();
        status = QApplication::exec();
        instance.OnRaise = nullptr;
    }
    return status;
}
