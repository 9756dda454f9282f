// The rigctl server in the whole program (emulated dongle, simulated sound devices, offscreen):
// a pass driven as gpredict drives it moves the tuned frequency and keeps a fine tuning made
// with the wheel, a mode command switches the mode buttons, the switch is remembered in the
// settings file and brings the server back at the next start, and the close stops it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QWheelEvent>
#include <fstream>
#include <sstream>

#include "app/AdvForm.h"
#include "app/MainModeControls.h"
#include "controls/AdBeverButton.h"
#include "controls/AdButt.h"
#include "controls/Fonts.h"
#include "controls/ModeButt.h"
#include "tests/app/ProgramRig.h"
#include "tests/controls/QtTestMain.h"
#include "tests/display/QtUnderTsan.h"
#include "tests/support/TempFolder.h"
#include "tracking/TrackPanel.h"

using namespace apptest;

namespace {

// One connection to the server; each request gets its reply's first line.
class RigClient {
  public:
    explicit RigClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RigClient() { ::close(fd_); }
    bool Connected() const { return connected_; }
    // The server answers from its own thread: this may block the GUI thread safely.
    std::string Ask(const std::string& request) {
        const std::string line = request + "\n";
        if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) < 0) return {};
        std::string reply;
        char c = 0;
        while (::recv(fd_, &c, 1, 0) == 1 && c != '\n') reply += c;
        return reply;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Wheel(QWidget* w, int delta) {
    const QPointF pos(w->width() / 2.0, w->height() - 4.0);
    QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

}  // namespace

class TrackingProgramTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { InstallWindowFonts(); }

    void aPassMovesTheTunedFrequencyAndKeepsTheFineTuning() {
        ProgramRig rig;
        QVERIFY(rig.Show());
        TProgram& p = *rig.program;
        // The tracking panel and its buttons are there, hidden.
        QVERIFY(!p.Tracking->Panel().isVisible());
        QVERIFY(!rig.Form().BOrbitron->isVisible());
        QVERIFY(!rig.Form().BWxTrack->isVisible());
        std::string error;
        QVERIFY2(p.Tracking->StartRigctl(tracking::TRigctlAddress{"127.0.0.1", 0}, error),
                 error.c_str());
        RigClient gpredict(p.Tracking->RigctlPort());
        QVERIFY(gpredict.Connected());
        QCOMPARE(gpredict.Ask("f"), std::to_string(int64_t(p.SDR.TunedFreq)));

        // A 145.935 MHz downlink through the top of a pass; the first frequency tunes there.
        const int64_t pass[] = {145938220, 145938012, 145937460, 145935000,
                                145932540, 145931988, 145931780};
        double offset = 0.0;
        for (std::size_t i = 0; i < std::size(pass); ++i) {
            QCOMPARE(gpredict.Ask("F " + std::to_string(pass[i])), std::string("RPRT 0"));
            const double expected = double(pass[i]) + offset;
            QVERIFY2(RunUntil([&] { return double(p.SDR.TunedFreq) == expected; }, 5000),
                     std::to_string(double(p.SDR.TunedFreq)).c_str());
            QCOMPARE(gpredict.Ask("f"), std::to_string(pass[i]));
            if (i == 2) {
                // The user's own fine tuning with the wheel, in the middle of the pass.
                RunFor(60);  // the idle redraw takes the last step first
                const double before = p.SDR.TunedFreq;
                Wheel(&rig.Form(), 120);
                offset = p.SDR.TunedFreq - before;
                QVERIFY(offset != 0.0);
            }
        }
        // The dongle followed wherever the passband left the span; the tuned frequency is
        // inside the band the dongle receives.
        QVERIFY(std::abs(p.SDR.TunedFreq - double(p.FCD.PLLfreq)) < 96000.0);

        QCOMPARE(gpredict.Ask("M FM 0"), std::string("RPRT 0"));
        QVERIFY(RunUntil([&] { return int32_t(p.SDR.Mode) == ModeFM; }, 5000));
        QVERIFY(rig.Form().ModeControls->bFM->Down());
        QVERIFY(
            RunUntil([&] { return RigClient(p.Tracking->RigctlPort()).Ask("m") == "FM"; }, 5000));
        QCOMPARE(gpredict.Ask("M WFM 0"), std::string("RPRT -1"));

        // The digits show where the pass and the wheel left the tuned frequency.
        QCOMPARE(double(p.SDR.TunedFreq), double(pass[std::size(pass) - 1]) + offset);
        QVERIFY(RunUntil([&] { return !p.Main.FreqDisplayDirty; }, 3000));
        QDir().mkpath(TREVIX_GALLERY_DIR);
        QVERIFY(rig.Form().grab().save(QString(TREVIX_GALLERY_DIR) + "/main-after-pass.png"));
        // The close stops the server before anything else.
        rig.Form().close();
        QVERIFY(!p.Tracking->RigctlRunning());
        QVERIFY(!RigClient(p.Tracking->RigctlPort()).Connected());
    }

    void theSwitchIsRememberedAndBringsTheServerBack() {
        const uint16_t port = FreePort();
        std::string saved;
        {
            ProgramRig rig;
            QVERIFY(rig.Show());
            TProgram& p = *rig.program;
            QVERIFY(!p.Tracking->RigctlRunning());  // off by default
            p.Settings.Values.RigctlAddress = "127.0.0.1:" + std::to_string(port);
            // The advanced window's switch, as the user turns it on.
            TAdButt* button = p.AdvancedWindow->BRigctl;
            QVERIFY(!button->isHidden());
            QCOMPARE(button->Caption(), QString("OFF"));
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
            QVERIFY(RigClient(port).Connected());
            QVERIFY(button->Down());
            QCOMPARE(button->Caption(), QString("ON"));
            rig.Form().close();
            saved = ReadFile(rig.SettingsFile());
            QVERIFY(!RigClient(port).Connected());
        }
        QVERIFY2(saved.find("RigctlServer=1\n") != std::string::npos, saved.c_str());
        QVERIFY(saved.find("RigctlAddress=127.0.0.1:" + std::to_string(port) + "\n") !=
                std::string::npos);

        ProgramRig next;
        std::ofstream(next.SettingsFile()) << saved;
        QVERIFY(next.Show());
        QVERIFY(next.program->Tracking->RigctlRunning());
        RigClient client(port);
        QVERIFY(client.Connected());
        QCOMPARE(client.Ask("f"), std::to_string(int64_t(next.program->SDR.TunedFreq)));
        // The switch shows the server the settings brought back; switched off there: stopped,
        // and remembered so.
        TAdButt* button = next.program->AdvancedWindow->BRigctl;
        QVERIFY(RunUntil([&] { return button->Down(); }, 2000));
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!button->Down());
        QVERIFY(!RigClient(port).Connected());
        next.Form().close();
        QVERIFY(ReadFile(next.SettingsFile()).find("RigctlServer=0\n") != std::string::npos);
    }

    void onLinuxTheTrackerButtonsShowTheirMessagesAndWxTrackGetsItsSettings() {
        // The per-user registry file with WxTrack's keys, as a user who set WxTrack up has it.
        testsupport::TempFolder config("trevix-config");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path()));
        QDir().mkpath(QString::fromStdString(config / "trevix-plus"));
        const std::string registry = config / "trevix-plus/registry.ini";
        std::ofstream(registry) << "[SOFTWARE\\David Taylor\\App Paths]\nWxTrack=/bin/true\n"
                                   "[SOFTWARE\\David Taylor\\WxTrack]\nTrackerType=1\n";
        {
            ProgramRig rig;
            QVERIFY(rig.Show());
            // Written at the start, whether or not the link is used.
            const std::string text = ReadFile(registry);
            QVERIFY2(text.find("TrackerType=13\n") != std::string::npos, text.c_str());
            QVERIFY(text.find("PrimarySatellite=FUNCUBE-1 (AO73)\n") != std::string::npos);
            TTrackPanel& panel = rig.program->Tracking->Panel();
            panel.BOrbitronClick();
            QVERIFY(RunUntil([&] { return rig.Messages().CurrentBox() != nullptr; }, 3000));
            QCOMPARE(rig.Messages().CurrentBox()->text(),
                     QString("Orbitron seems to not be installed on this computer..."));
            QVERIFY(rig.CloseBox());
            panel.BWxTrackClick();
            QVERIFY(RunUntil([&] { return rig.Messages().CurrentBox() != nullptr; }, 3000));
            QCOMPARE(rig.Messages().CurrentBox()->text(),
                     QString("Unable to start conversation with WxTrack..."));
            QVERIFY(rig.CloseBox());
            QVERIFY(!panel.isVisible());
            QCOMPARE(rig.program->Tracking->Tracking().WxTrackProcess(), TProcessId(0));
        }
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }

    void aBadAddressInTheSettingsIsAWarning() {
        ProgramRig rig;
        QVERIFY(rig.Show());
        rig.program->Settings.Values.RigctlAddress = "localhost:4532";
        QVERIFY(!rig.program->SetRigctlServer(true));
        QVERIFY(rig.Messages().CurrentBox() != nullptr ||
                RunUntil([&] { return rig.Messages().CurrentBox() != nullptr; }, 3000));
        QCOMPARE(rig.Messages().CurrentBox()->text(),
                 QString("rigctl server: not a numeric address: localhost"));
        QVERIFY(rig.CloseBox());
        QVERIFY(!rig.program->Tracking->RigctlRunning());
    }
};

TREVIX_QT_TEST_MAIN(TrackingProgramTest, QApplication)
#include "TrackingProgramTest.moc"
