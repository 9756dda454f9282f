// Pictures of the three small windows for people to look at (<build>/gallery/small/*.png): the
// I/Q balancing window over known values, the output card window over simulated devices named
// as PortAudio names ALSA's cards, and the About box. Each picture is checked for what it must
// show.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

#include "app/AboutBox.h"
#include "controls/Fonts.h"
#include "controls/NakedSlider.h"
#include "dsp/ChanSkew.h"
#include "engine/Receiver.h"
#include "engine/SelCard.h"
#include "platform/WaveAudioSim.h"
#include "tests/controls/QtTestMain.h"
#include "tests/controls/TestHelpers.h"
#include "tests/support/MessageRecorder.h"

class SmallGalleryTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void balancingWindow();
    void cardWindow();
    void aboutBox();

  private:
    bool Save(QWidget& window, const QString& name);
    QString gallery_;
};

void SmallGalleryTest::initTestCase() {
    InstallWindowFonts();
    gallery_ = QString::fromUtf8(TREVIX_GALLERY_DIR);
    QVERIFY(QDir().mkpath(gallery_));
}

bool SmallGalleryTest::Save(QWidget& window, const QString& name) {
    const QImage picture = window.grab().toImage();
    return !picture.isNull() && picture.save(gallery_ + "/" + name + ".png");
}

void SmallGalleryTest::balancingWindow() {
    TSDR sdr;
    Relaxed<bool> muted{false};
    sdr.Skew = 0.0123f;
    sdr.Qmult = 1.0123456f;
    TSkewForm form(TSkewLinks{sdr, muted});
    form.ChanSkewClick();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.PhaseSlider->setFocus();
    QCOMPARE(form.LPhase->text(), QString("0.705 Deg."));
    QCOMPARE(form.LAmpl->text(), QString("1.01235"));
    QVERIFY(Save(form, "iq-balancing"));
    // The thumbs stand where the values put them: the phase sliders right of their middle, the
    // raw amplitude slider a little above its middle.
    const QImage picture = form.grab().toImage();
    auto thumbAt = [&](TNakedSlider* s, int value) {
        const int along = s->ValueToPixel(value);
        const QPoint p = s->Orientation() == trHorizontal ? QPoint(along, s->height() / 2)
                                                          : QPoint(s->width() / 2, along);
        return QColor(picture.pixel(s->mapTo(&form, p))).lightness() > 150;
    };
    QVERIFY(thumbAt(form.PhaseSlider, 12));
    QVERIFY(!thumbAt(form.PhaseSlider, 0));
    QVERIFY(thumbAt(form.FinePhase, 30));
    QVERIFY(thumbAt(form.LevEq, 56));
    QVERIFY(thumbAt(form.LevEqFine, 67));
    form.reject();
}

void SmallGalleryTest::cardWindow() {
    TSimWaveAudio wave;
    testsupport::MessageRecorder sink;
    TReceiver run(TReceiverLinks{.Wave = &wave});
    wave.AddInputDevice({"FUNcube Dongle V2.0: USB Audio (hw:1,0)", nullptr, 0.0});
    for (const char* name :
         {"HDA Intel PCH: ALC892 Analog (hw:0,0)", "HDA Intel PCH: HDMI 0 (hw:0,3)",
          "USB Audio Device: - (hw:2,0)", "pulse", "default"}) {
        wave.AddOutputDevice({name});
    }
    run.SDR.OutCardName = "USB Audio Device";
    TSelCardForm form(TSelCardLinks{.Receiver = run});
    bool saved = false;
    int row = -1;
    RunWhenModal(&form, [&] {
        row = form.CardOutBox->currentRow();
        saved = Save(form, "output-card");
        form.reject();
    });
    QVERIFY(!form.Execute());
    QVERIFY(saved);
    QCOMPARE(row, 2);
}

void SmallGalleryTest::aboutBox() {
    TAboutBox box;
    box.AboutClick();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(Save(box, "about"));
    box.OKButtonClick();
    QVERIFY(!box.isVisible());
}

TREVIX_QT_TEST_MAIN(SmallGalleryTest, QApplication)
#include "SmallGalleryTest.moc"
