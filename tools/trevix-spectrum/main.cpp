// trevix-spectrum: the spectrum-and-waterfall window alone, over a receiver that plays an I/Q
// recording (for instance one written by trevix-iqgen) in a loop on simulated sound devices.
// This is how the window is looked at and tried without a dongle and without the main window.
//
// --help lists every option, those for measuring and looking too (--cpu, --paint-times,
// --hidden, --screenshot, --wf-speed, --plot-width).
//
// Exit status: 0 done, 1 the file could not be played or the run could not start, 2 bad
// command line.
#include <sys/resource.h>

#include <QApplication>
#include <QPixmap>
#include <QResizeEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "controls/Fonts.h"
#include "controls/NakedSlider.h"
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

// The record buttons clicked off: the I/Q file is completed at once, the MP3 file by the input
// thread's next block, which the receiver still runs (waited for up to a second).
void StopRecordings(TSpectrumRig& rig) {
    if (rig.SW.IQRecState != TRecordControl::Off) {
        if (rig.SW.IQRecState == TRecordControl::Paused) rig.Window().IQpauseClick();
        rig.Window().RecIQClick();
    }
    if (rig.SW.MP3RecState != TRecordControl::Off) {
        if (rig.SW.MP3RecState == TRecordControl::Paused) rig.Window().MP3pauseClick();
        rig.Window().RecMP3Click();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (rig.MP3Writer->WriterOpen() && std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

}  // namespace

int main(int argc, char** argv) {
    TSpectrumOptions options;
    std::string error;
    if (!ParseSpectrumOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << "trevix-spectrum: " << error << '\n' << SpectrumUsage;
        return 2;
    }
    if (options.Help) {
        std::cout << SpectrumUsage;
        return 0;
    }
    const bool cpu = options.Cpu, paintTimes = options.PaintTimes, hidden = options.Hidden;
    const std::string& screenshot = options.Screenshot;
    const int wfSpeed = options.WfSpeed, plotWidth = options.PlotWidth;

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
            rig.Window().TimePaints = paintTimes;
            if (wfSpeed >= 0) rig.Window().WF1Speed->SetPosition(wfSpeed);
            if (plotWidth > 0) {
                const QSize before = rig.Window().size();
                rig.Window().resize(plotWidth + TSW::PlotWidthMargin, before.height());
                // A hidden window gets its resize event at the first show: the plot (and the
                // display thread's columns) take the width now.
                if (hidden) {
                    QResizeEvent resized(rig.Window().size(), before);
                    QCoreApplication::sendEvent(&rig.Window(), &resized);
                }
            }
            if (!hidden) rig.Window().show();
            if (!rig.Start()) {
                std::cerr << "trevix-spectrum: the receiver could not start\n";
                status = 1;
            } else {
                using Clock = std::chrono::steady_clock;
                Clock::time_point from{};
                double cpuFrom = 0.0;
                QTimer::singleShot(1000, &app, [&] {
                    from = Clock::now();
                    cpuFrom = ProcessCpuSeconds();
                });
                if (options.RecordIQ) rig.Window().RecIQClick();
                if (options.RecordMP3) rig.Window().RecMP3Click();
                if (options.Seconds > 0.0) {
                    QTimer::singleShot(static_cast<int>(options.Seconds * 1000.0), &app, [&] {
                        if (!screenshot.empty() &&
                            !rig.Window().grab().save(QString::fromStdString(screenshot))) {
                            std::cerr << "trevix-spectrum: cannot write " << screenshot << '\n';
                        }
                        QCoreApplication::quit();
                    });
                }
                rig.Window().setAttribute(Qt::WA_QuitOnClose, true);
                status = app.exec();
                StopRecordings(rig);
                if (cpu && from != Clock::time_point{}) {
                    const double wall = std::chrono::duration<double>(Clock::now() - from).count();
                    const double used = ProcessCpuSeconds() - cpuFrom;
                    std::printf("cpu: %.3f s in %.3f s wall: %.4f of a core\n", used, wall,
                                used / wall);
                }
                if (paintTimes) {
                    const TSW::TPaintStats& p = rig.Window().PaintStats;
                    std::printf("paint: %lld frames, mean %.3f ms, longest %.3f ms\n",
                                static_cast<long long>(p.Count),
                                p.Count > 0 ? 1e-6 * static_cast<double>(p.TotalNs) /
                                                  static_cast<double>(p.Count)
                                            : 0.0,
                                1e-6 * static_cast<double>(p.MaxNs));
                }
            }
        }
        rig.Stop();
    }
    SetMessageSink(previous);
    return status;
}
