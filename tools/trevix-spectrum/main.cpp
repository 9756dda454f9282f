// trevix-spectrum: the spectrum-and-waterfall window alone, over a receiver that plays an I/Q
// recording (for instance one written by trevix-iqgen) in a loop on simulated sound devices.
// This is how the window is looked at and tried without a dongle and without the main window.
//
// Exit status: 0 done, 1 the file could not be played or the run could not start, 2 bad
// command line.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <iostream>

#include "controls/Fonts.h"
#include "tools/trevix-spectrum/SpectrumRig.h"

namespace {

// Messages to the terminal; a fatal error ends the program.
struct TerminalSink final : TMessageSink {
    void Fatal(const std::string& text) override {
        std::fprintf(stderr, "trevix-spectrum: %s\n", text.c_str());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    }
    void Warning(const std::string& text) override {
        std::fprintf(stderr, "trevix-spectrum: %s\n", text.c_str());
    }
    void DeviceError(const std::string& caption, const std::string& text) override {
        std::fprintf(stderr, "trevix-spectrum: %s: %s\n", caption.c_str(), text.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    TSpectrumOptions options;
    std::string error;
    if (!ParseSpectrumOptions(args, options, error)) {
        std::cerr << "trevix-spectrum: " << error << '\n' << SpectrumUsage;
        return 2;
    }
    if (options.Help) {
        std::cout << SpectrumUsage;
        return 0;
    }

    QApplication app(argc, argv);
    InstallWindowFonts();
    TerminalSink sink;
    TMessageSink* previous = SetMessageSink(&sink);
    int status = 0;
    {
        TSpectrumRig rig(options);
        if (!rig.Open(error)) {
            std::cerr << "trevix-spectrum: " << error << '\n';
            status = 1;
        } else {
            rig.Window().show();
            if (!rig.Start()) {
                std::cerr << "trevix-spectrum: the receiver could not start\n";
                status = 1;
            } else {
                if (options.Seconds > 0.0) {
                    QTimer::singleShot(static_cast<int>(options.Seconds * 1000.0), &app,
                                       &QCoreApplication::quit);
                }
                rig.Window().setAttribute(Qt::WA_QuitOnClose, true);
                status = app.exec();
            }
        }
        rig.Stop();
    }
    SetMessageSink(previous);
    return status;
}
