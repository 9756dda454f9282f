// The whole program at work, as a user runs it: trevixplus --demo (the emulated dongle, the demo
// band on the simulated dongle card, the demo's output card) with the main window and the
// spectrum window open at the default settings, the receiver started as the Start button starts
// it. Measured: this process's CPU time (getrusage: every thread, the receiver's, the display
// thread, the timers and the painting) per wall second over S seconds after a warm-up, as a share
// of one core; the same again with the spectrum window hidden.
//
//   program_bench [--seconds S] [--warmup W]      (defaults 20 and 3)
//
// The windows paint on the platform Qt is given (QT_QPA_PLATFORM; offscreen when none is set,
// whose painting is into memory: the X server's share under Xvfb or a desktop is not counted).
// The settings go to a temporary folder, so every run starts from the defaults.
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Program.h"
#include "controls/Fonts.h"
#include "demo/DemoWaveAudio.h"

namespace {

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The event loop as the program runs it (sleeping until an event comes), for `seconds`.
void RunFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000.0), &loop, &QEventLoop::quit);
    loop.exec();
}

// Share of a core over `seconds` of wall time.
double Measure(double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto from = Clock::now();
    const double cpuFrom = ProcessCpuSeconds();
    RunFor(seconds);
    const double wall = std::chrono::duration<double>(Clock::now() - from).count();
    return (ProcessCpuSeconds() - cpuFrom) / wall;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20.0, warmup = 3.0;
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string a = argv[k];
        if (a == "--seconds") seconds = std::atof(argv[k + 1]);
        if (a == "--warmup") warmup = std::atof(argv[k + 1]);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallWindowFonts();
    QTemporaryDir folder;
    TProgramOptions options;
    options.Demo = true;
    options.Folder = folder.path().toStdString();
    TProgram program(options);
    program.MainForm->Hooks.Quit = [] {};
    // No output card window at start-up (the fresh folder names no card): the default output.
    program.MainForm->Hooks.SelectOutputCard = [] {};
    program.Show();
    RunFor(0.5);
    program.MainForm->StartStopClick();
    if (!program.Receiver->Running()) {
        std::fprintf(stderr, "program_bench: the receiver did not start\n");
        return 1;
    }
    RunFor(warmup);
    const double both = Measure(seconds);
    program.MainForm->ShowSpectrumClick();  // "Hide SP"
    RunFor(1.0);
    const double mainOnly = Measure(seconds);
    program.MainForm->ShowSpectrumClick();
    const bool simulated = program.DemoWave() != nullptr && program.DemoWave()->SimulatedOutputs();
    std::printf("platform %s, output %s, %.0f s each\n",
                qPrintable(QGuiApplication::platformName()),
                simulated ? "the simulated card" : "a real card", seconds);
    std::printf("both windows: %.4f of a core (%.1f %%)\n", both, 100.0 * both);
    std::printf("main window, spectrum hidden: %.4f of a core (%.1f %%)\n", mainOnly,
                100.0 * mainOnly);
    program.MainForm->close();
    return 0;
}
