// The tracking panel on a stand-in main window (726 x 218, black): hidden buttons, the panel
// shown by a link that tracks, the texts of an update as plain text, the refused-update status,
// and Close with a real click.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QtTest>

#include "controls/AdBeverButton.h"
#include "tests/controls/QtTestMain.h"
#include "tests/tracking/FakeTuning.h"
#include "tracking/TrackPanel.h"

using namespace tracking;

class TrackPanelTest : public QObject {
    Q_OBJECT

    struct Rig {
        Rig() {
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
        TTrackPanel panel{&window, tracking};
    };

    static void Save(QWidget& window, const QString& name) {
        QDir().mkpath(TREVIX_GALLERY_DIR);
        QVERIFY(window.grab().save(QString(TREVIX_GALLERY_DIR) + "/" + name));
    }

  private slots:
    void StartsHiddenWithItsButtonsHidden() {
        Rig rig;
        rig.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        QVERIFY(!rig.panel.isVisible());
        QVERIFY(!rig.panel.BOrbitron->isVisible());
        QVERIFY(!rig.panel.BWxTrack->isVisible());
        QCOMPARE(rig.panel.BOrbitron->Caption(), QString("Orbitron"));
        QCOMPARE(rig.panel.BWxTrack->Caption(), QString("WxTrack"));
        QCOMPARE(rig.panel.geometry(), QRect(416, 128, 310, 90));
    }

    void ALinkShowsThePanelAndCloseEndsIt() {
        Rig rig;
        rig.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        // Nothing in the program shows the button; the test does, to press it as a user would.
        rig.panel.BWxTrack->show();
        QTest::mouseClick(rig.panel.BWxTrack, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(rig.panel.isVisible());
        QCOMPARE(rig.panel.SatName->text(), QString(NoDopplerText));
        QCOMPARE(rig.panel.Elevation->text(), QString(BelowHorizonText));
        QCOMPARE(rig.panel.BWxTrack->Color(), WinColor(TrackingColour));

        rig.dde.Publish("WxTrack", "Tracking", "WX SN<b>AO-73</b> AZ123 EL21 DN145935000 end");
        QCOMPARE(rig.panel.SatName->text(), QString("<b>AO-73</b>"));
        QCOMPARE(rig.panel.SatName->textFormat(), Qt::PlainText);
        QCOMPARE(rig.panel.Azimuth->text(), QString("123"));
        QCOMPARE(rig.panel.Elevation->text(), QString("21"));
        QCOMPARE(rig.tuning.Tuned, 145935000.0);
        rig.dde.Publish("WxTrack", "Tracking", "WX SNX EL21 DN0x10 end");
        QCOMPARE(rig.panel.LTrackStatus->text(),
                 QString("1 bad update dropped (last: bad number)"));
        QCOMPARE(rig.panel.SatName->text(), QString("<b>AO-73</b>"));
        Save(rig.window, "panel-tracking.png");

        QTest::mouseClick(rig.panel.BTrackClose, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!rig.panel.isVisible());
        QCOMPARE(rig.panel.BWxTrack->Color(), WinColor(IdleColour));
        QVERIFY(rig.launcher.RunningProcesses.empty());
        QCOMPARE(rig.dde.OpenConversations(), 0);
    }

    void AFailedStartShowsItsBoxAndLeavesThePanelHidden() {
        Rig rig;
        std::vector<std::string> boxes;
        rig.tracking.View.MessageBox = [&](const std::string& text, const std::string&, bool) {
            boxes.push_back(text);
        };
        rig.panel.BOrbitronClick();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0], std::string("Orbitron seems to not be installed on this computer..."));
        QVERIFY(!rig.panel.isVisible());
    }
};

TREVIX_QT_TEST_MAIN(TrackPanelTest, QApplication)
#include "TrackPanelTest.moc"
