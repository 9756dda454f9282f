// The tracking panel on a stand-in main window (726 x 218, black): hidden buttons, the panel
// shown by a link that tracks, the texts of an update as plain text, the refused-update status,
// and Close with a real click.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QtTest>

#include "controls/AdBeverButton.h"
#include "display/SpanModel.h"
#include "dsp/Sdr.h"
#include "tests/controls/QtTestMain.h"
#include "tests/display/QtUnderTsan.h"
#include "tests/tracking/FakeTuning.h"
#include "tracking/TrackPanel.h"
#include "tracking/TrackingFeature.h"

using namespace tracking;

// Qt Test runs the private slots as the tests. Those on the panel build a Rig of their own, so no
// window, registry or conversation carries over from one to the next.
class TrackPanelTest : public QObject {
    Q_OBJECT

    struct Rig {
        Rig() {
            // Only WxTrack is set up, in the registry and as a program to launch; the test of a
            // failed start relies on Orbitron being absent.
            registry.SetString(WxTrackAppPathsKey, "WxTrack", "/opt/wxtrack/wxtrack");
            registry.AddKey(WxTrackSettingsKey);
            launcher.Programs = {"/opt/wxtrack/wxtrack"};
            launcher.OnStart = [this] { dde.Launched(); };
            dde.Serve("WxTrack", "Tracking", {"Tracking"}, true);
            window.resize(726, 218);
            QPalette palette = window.palette();
            palette.setColor(QPalette::Window, Qt::black);
            window.setPalette(palette);
            window.setAutoFillBackground(true);
        }
        TScriptedRegistry registry;
        TScriptedDdeServer dde;
        TScriptedLauncher launcher;
        FakeTuning tuning{145900000.0};
        TTracking tracking{{registry, dde, launcher, tuning, "TrevixPlus", "/usr/bin/trevixplus"}};
        QWidget window;
        // Declared last, so it is destroyed first, before the window and the tracking it was
        // given.
        TTrackPanel panel{&window, tracking};
    };

    static void Save(QWidget& window, const QString& name) {
        // Makes the folder with its parents when needed; one that exists already is fine.
        QDir().mkpath(TREVIX_GALLERY_DIR);
        QVERIFY(window.grab().save(QString(TREVIX_GALLERY_DIR) + "/" + name));
    }

    // The main window's tuning contract, counted.
    struct Host final : TTuningHost {
        int Changes = 0;
        void TuningChanged() override { ++Changes; }
        void RetuneDongle(int32_t) override {}
        // Reports success without a dongle, so that a retune can go through.
        bool SetDongleFrequencyOrQuit(int32_t, const char*) override { return true; }
    };

    // One request on loopback, its first reply line.
    static std::string Ask(uint16_t port, const std::string& request) {
        // Blocks the calling thread, here the GUI thread, until the reply line ends or the
        // connection closes. The server therefore has to answer without the GUI's event loop.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string reply;
        // A refused connection leaves the reply empty, which is how the test sees that the server
        // has gone.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char c = 0;
            while (::recv(fd, &c, 1, 0) == 1 && c != '\n') reply += c;
        }
        ::close(fd);
        return reply;
    }

  private slots:
    void TheFeatureServesRigctlOnTheGuiThread() {
        TSDR sdr;
        // Set before the feature is built, so that the first "f" can answer with it.
        sdr.TunedFreq = 145900000.0;
        sdr.Mode = ModeUSB;
        Host host;
        QWidget window;
        window.resize(726, 218);
        TScriptedRegistry registry;
        TScriptedDdeServer dde;
        TScriptedLauncher launcher;
        std::vector<int32_t> modes;
        TTrackingFeature feature({.SDR = sdr,
                                  .Host = host,
                                  .MainWindow = &window,
                                  .SetMode = [&](int32_t mode) { modes.push_back(mode); },
                                  .Registry = &registry,
                                  .Dde = &dde,
                                  .Launcher = &launcher});
        std::string error;
        QVERIFY2(feature.StartRigctl(TRigctlAddress{"127.0.0.1", 0}, error), error.c_str());
        const uint16_t port = feature.RigctlPort();
        QCOMPARE(Ask(port, "f\n"), std::string("145900000"));
        QCOMPARE(Ask(port, "F 145935000\n"), std::string("RPRT 0"));
        // The tuning waits for the GUI thread's event loop.
        QTRY_COMPARE(double(sdr.TunedFreq), 145935000.0);
        // One command makes one change, and the host is left with the frequency from before it.
        QCOMPARE(host.Changes, 1);
        QCOMPARE(host.PrevTunedFreq, 145900000.0);
        QCOMPARE(Ask(port, "M AM 0\n"), std::string("RPRT 0"));
        QTRY_COMPARE(modes, std::vector<int32_t>{ModeAM});
        QCOMPARE(Ask(port, "f\n"), std::string("145935000"));  // published by the feature
        // After Close the port no longer answers, so the request below gets an empty reply.
        feature.Close();
        QVERIFY(!feature.RigctlRunning());
        QCOMPARE(Ask(port, "f\n"), std::string());
    }

    void StartsHiddenWithItsButtonsHidden() {
        Rig rig;
        // A child of a hidden window is never visible, so the window must be on screen for the
        // checks below to say something about the panel and its buttons.
        rig.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        QVERIFY(!rig.panel.isVisible());
        QVERIFY(!rig.panel.BOrbitron->isVisible());
        QVERIFY(!rig.panel.BWxTrack->isVisible());
        QCOMPARE(rig.panel.BOrbitron->Caption(), QString("Orbitron"));
        QCOMPARE(rig.panel.BWxTrack->Caption(), QString("WxTrack"));
        // The bottom right corner of the window: 416 + 310 = 726 and 128 + 90 = 218.
        QCOMPARE(rig.panel.geometry(), QRect(416, 128, 310, 90));
    }

    void ALinkShowsThePanelAndCloseEndsIt() {
        Rig rig;
        rig.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        // Nothing in the program shows the button; the test does, to press it as a user would.
        rig.panel.BWxTrack->show();
        QTest::mouseClick(rig.panel.BWxTrack, Qt::LeftButton, {}, QPoint(10, 10));
        // The link is up but no update has come yet, so the texts are still the ones for no
        // Doppler and below the horizon.
        QVERIFY(rig.panel.isVisible());
        QCOMPARE(rig.panel.SatName->text(), QString(NoDopplerText));
        QCOMPARE(rig.panel.Elevation->text(), QString(BelowHorizonText));
        QCOMPARE(rig.panel.BWxTrack->Color(), WinColor(TrackingColour));

        // The satellite's name carries markup on purpose: it comes from another program and has to
        // appear letter by letter, not as bold text. DN is the downlink, which the tuning takes
        // over exactly.
        rig.dde.Publish("WxTrack", "Tracking", "WX SN<b>AO-73</b> AZ123 EL21 DN145935000 end");
        QCOMPARE(rig.panel.SatName->text(), QString("<b>AO-73</b>"));
        QCOMPARE(rig.panel.SatName->textFormat(), Qt::PlainText);
        QCOMPARE(rig.panel.Azimuth->text(), QString("123"));
        QCOMPARE(rig.panel.Elevation->text(), QString("21"));
        QCOMPARE(rig.tuning.Tuned, 145935000.0);
        // The bad number makes the whole update be dropped: the new name X, though well formed,
        // must not replace the one shown.
        rig.dde.Publish("WxTrack", "Tracking", "WX SNX EL21 DN0x10 end");
        QCOMPARE(rig.panel.LTrackStatus->text(),
                 QString("1 bad update dropped (last: bad number)"));
        QCOMPARE(rig.panel.SatName->text(), QString("<b>AO-73</b>"));
        Save(rig.window, "panel-tracking.png");

        // Closing also ends the program that the link had started and its DDE conversation, as the
        // last two checks show.
        QTest::mouseClick(rig.panel.BTrackClose, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!rig.panel.isVisible());
        QCOMPARE(rig.panel.BWxTrack->Color(), WinColor(IdleColour));
        QVERIFY(rig.launcher.RunningProcesses.empty());
        QCOMPARE(rig.dde.OpenConversations(), 0);
    }

    void AFailedStartShowsItsBoxAndLeavesThePanelHidden() {
        Rig rig;
        std::vector<std::string> boxes;
        // Records the text in place of a real box, which would wait for a user.
        rig.tracking.View.MessageBox = [&](const std::string& text, const std::string&, bool) {
            boxes.push_back(text);
        };
        // Calls the handler directly, as the button is hidden and could not be clicked.
        rig.panel.BOrbitronClick();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0], std::string("Orbitron seems to not be installed on this computer..."));
        QVERIFY(!rig.panel.isVisible());
    }
};

TREVIX_QT_TEST_MAIN(TrackPanelTest, QApplication)
#include "TrackPanelTest.moc"
