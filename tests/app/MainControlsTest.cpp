// The main window's frequency and mode controls with real mouse, key and wheel events on a bare
// 726 x 218 form: the digits and their hover, clicks, the wheel both ways, the arrows, the
// main window's keys, direct entry, the mode buttons with the squelch switching and the ECSS
// sideband cycle, volume, mute, AGC, blanker, denoiser, CW peak and pitch, de-emphasis, and the
// refresh after a settings load.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>

#include "PanelsRig.h"
#include "app/Settings.h"
#include "controls/AdBeverButton.h"
#include "controls/AdButt.h"
#include "controls/DRLabel.h"
#include "controls/Fonts.h"
#include "controls/GradGauge.h"
#include "controls/ModeButt.h"
#include "controls/SevenSegDisp.h"
#include "dsp/Agc.h"
#include "tests/controls/QtTestMain.h"
#include "tests/controls/TestHelpers.h"

namespace {

QPoint Centre(const QWidget* w) { return w->rect().center(); }

// One notch of the wheel over a widget, through the application as the platform delivers it.
void Wheel(QWidget* w, int delta) {
    const QPointF pos = Centre(w);
    QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

}  // namespace

// QtTest runs the private slots in declaration order, with init() and cleanup() around each test
// and around each row of a data-driven one. A slot ending in _data only supplies rows to the slot
// it is named after. A new test has to be a private slot, otherwise it is never run.
class MainControlsTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { InstallWindowFonts(); }
    void init();
    // Destroying the rig after each test keeps a changed mode, a dirty flag or an open entry box
    // from reaching the next one.
    void cleanup() { rig.reset(); }

    void digitsShowTheTunedFrequency_data();
    void digitsShowTheTunedFrequency();
    void hoverSelectsADigitAndShowsTheHints();
    void clicksOnADigitStepByItsWeight();
    void wheelStepsByTheDigitOrTheWheelStep();
    void arrowsMoveTheSelectionAndStep();
    void keysWhileOnADigitAreSwallowedEverywhere();
    void mainWindowKeys();
    void directEntry_data();
    void directEntry();
    void directEntryTakesOnlyDigits();
    void wheelSettingsAndAlignToKHz();
    void idleRedrawOnlyFromTheDirtyFlags();
    void modeButtonsSwitchTheSquelch();
    void ecssPressedThreeTimesReturnsToBothSidebands();
    void activeModeClickRequestsNoRedesign();
    void modeSwitchPublishesTheEdgesBeforeTheMode();
    void volumeFollowsTheMouseWithinTheGauge();
    void muteIsIgnoredDuringDirectEntry();
    void agcButtonsAndThreshold();
    void blankerDenoiserAndCwPeak();
    void cwPitchDialogAndDeEmphasis();
    void refreshPushesLoadedSettings();
    void controlsStayInTheirRegions();

  private:
    // Runs the idle handler directly, so a test decides exactly when the redraw happens and can
    // look at the state before and after it.
    void Idle() { rig->freq->ApplicationIdle(); }
    // The weight is the power of ten: D[0] is the 1 Hz digit and D[5] the 100 kHz one. Moving off
    // first makes sure the digit gets a fresh enter even if the mouse was already on it.
    void Hover(int weight) {
        QTest::mouseMove(&rig->form, QPoint(0, 100));  // off the digits first
        QTest::mouseMove(rig->freq->D[weight], Centre(rig->freq->D[weight]));
    }
    // The point lies below the digits, which end at y 64, so no digit is hovered afterwards and
    // the wheel and keys act on the main window again.
    void LeaveDigits() { QTest::mouseMove(&rig->form, QPoint(200, 150)); }
    // Moves the mouse there before pressing, so hover handling sees the same sequence as with a
    // real mouse, and a digit hovered earlier is left before the click.
    void Click(QWidget* w, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseMove(w, Centre(w));
        QTest::mouseClick(w, b, {}, Centre(w));
    }
    // A carriage return in the test data stands for the Enter key, which lets one string describe
    // a whole entry, as in "7100k\r".
    void Type(QWidget* w, const QString& keys) {
        for (const QChar c : keys) {
            if (c == '\r') {
                QTest::keyClick(w, Qt::Key_Return);
            } else {
                QTest::keyClicks(w, QString(c));
            }
        }
    }

    // Owns the form, the controls and the shared state of one test. It is valid only between
    // init() and cleanup().
    std::unique_ptr<PanelsRig> rig;
};

// Builds a fresh rig and gives its form the focus, since the key tests send to the form and
// directEntry() checks where the focus goes. Observation is reset last so that set-up traffic does
// not count as a test's own. If the window is not exposed, the QVERIFY fails and QtTest skips the
// test itself.
void MainControlsTest::init() {
    rig = std::make_unique<PanelsRig>();
    rig->form.move(0, 0);
    QVERIFY(showAndExpose(rig->form));
    rig->form.activateWindow();
    rig->form.setFocus();
    rig->emu.resetObservation();
}

// --- digits -------------------------------------------------------------------------------

void MainControlsTest::digitsShowTheTunedFrequency_data() {
    QTest::addColumn<double>("tuned");
    QTest::addColumn<QString>("shown");  // blanks as "_", hidden separators as "_"
    QTest::newRow("145950000") << 145950000.0 << "__145,950,000";
    QTest::newRow("999") << 999.0 << "_________,999";
    QTest::newRow("2100000000") << 2100000000.0 << "2,100,000,000";
    QTest::newRow("150000") << 150000.0 << "______150,000";
    QTest::newRow("7100000.4") << 7100000.4 << "____7,100,000";
}

void MainControlsTest::digitsShowTheTunedFrequency() {
    QFETCH(double, tuned);
    QFETCH(QString, shown);
    rig->sdr.TunedFreq = tuned;
    // The idle handler redraws the digits only when this flag is set; storing TunedFreq alone
    // changes nothing on the screen.
    rig->main.FreqDisplayDirty = true;
    Idle();
    QString text;
    auto& f = *rig->freq;
    // Reads a digit as the user sees it: a hidden one counts as blank whatever value it still
    // holds.
    auto digit = [&](int w) {
        text += f.D[w]->isVisible() ? QChar('0' + f.D[w]->Value()) : QChar('_');
    };
    // The string is built from the highest weight down, so it can be compared with the row's text
    // directly: D9, separator, D8 to D6, separator, D5 to D3, separator, D2 to D0.
    digit(9);
    text += f.Point2->isVisible() ? "," : "_";
    for (int w = 8; w >= 6; --w) digit(w);
    text += f.Point1->isVisible() ? "," : "_";
    for (int w = 5; w >= 3; --w) digit(w);
    QVERIFY(f.DRLabel2->isVisible());
    text += ",";
    for (int w = 2; w >= 0; --w) digit(w);
    QCOMPARE(text, shown);
    QCOMPARE(rig->tunedText, QString::fromStdString(TunedLabelText(tuned)));
    // The redraw clears the flag. The click and wheel handlers wait for that before they take
    // another step.
    QVERIFY(!rig->main.FreqDisplayDirty);
}

void MainControlsTest::hoverSelectsADigitAndShowsTheHints() {
    auto& f = *rig->freq;
    QVERIFY(!f.LWheel->isVisible());
    Hover(5);
    QVERIFY(rig->entry.DigitHover);
    QCOMPARE(rig->entry.CurrentDigit, 5);
    // The step is ten to the power of the digit's weight: 10^5 = 100000 Hz for D5.
    QCOMPARE(rig->entry.DigitStep, 100000);
    QCOMPARE(f.D[5]->Color(), QColor(0, 255, 0));
    // The neighbour keeps the normal colour, so exactly the hovered digit stands out from it.
    QCOMPARE(f.D[4]->Color(), QColor(218, 232, 241));
    QVERIFY(f.LWheel->isVisible());
    QVERIFY(f.LSpaceBar->isVisible());
    QCOMPARE(f.LWheel->text(), QString("Use the mouse wheel to increase/decrease"));
    QCOMPARE(f.LSpaceBar->text(), QString("Press the Space Bar for direct entry"));
    QCOMPARE(rig->ifGainHides, 1);
    LeaveDigits();
    QVERIFY(!rig->entry.DigitHover);
    // A step of 0 means that no digit is selected; the wheel then falls back to the wheel step
    // setting.
    QCOMPARE(rig->entry.DigitStep, 0);
    QCOMPARE(f.D[5]->Color(), QColor(218, 232, 241));
    QVERIFY(!f.LWheel->isVisible());
    QVERIFY(!f.LSpaceBar->isVisible());
}

// The left button steps down and the right button up. The redraws in between matter, because a
// click is taken only when the digits already show the current frequency.
void MainControlsTest::clicksOnADigitStepByItsWeight() {
    rig->sdr.TunedFreq = 14200000.0;
    rig->main.PrevTunedFreq = 14200000.0;
    rig->main.FreqDisplayDirty = true;
    Idle();
    Hover(5);
    QTest::mouseClick(rig->freq->D[5], Qt::LeftButton, {}, Centre(rig->freq->D[5]));
    // One left click on the 100 kHz digit: 14,200,000 - 100,000 = 14,100,000.
    QCOMPARE(rig->sdr.TunedFreq, 14100000.0);
    // A step also starts the ECSS hold count at 300.
    QCOMPARE(rig->main.EcssHold.load(), 300);
    // Until the digits are redrawn a click does nothing.
    QTest::mouseClick(rig->freq->D[5], Qt::RightButton, {}, Centre(rig->freq->D[5]));
    QCOMPARE(rig->sdr.TunedFreq, 14100000.0);
    Idle();
    // Two right clicks with a redraw between them both count: 14.1 to 14.2 to 14.3 MHz, which
    // leaves a 3 in D5.
    QTest::mouseClick(rig->freq->D[5], Qt::RightButton, {}, Centre(rig->freq->D[5]));
    Idle();
    QTest::mouseClick(rig->freq->D[5], Qt::RightButton, {}, Centre(rig->freq->D[5]));
    QCOMPARE(rig->sdr.TunedFreq, 14300000.0);
    Idle();
    QCOMPARE(rig->freq->D[5]->Value(), 3);
    // A step below 150 kHz is refused: D6 at 1 MHz.
    rig->sdr.TunedFreq = 1000000.0;
    // The frequency was stored directly, so the digits need a redraw before the click. Otherwise
    // the click would be ignored because of the flag and the lower limit would not be tested at
    // all.
    rig->main.FreqDisplayDirty = true;
    Idle();
    Hover(6);
    QTest::mouseClick(rig->freq->D[6], Qt::LeftButton, {}, Centre(rig->freq->D[6]));
    // 1 MHz less 1 MHz would be 0 Hz. The step is dropped as a whole, not cut to 150 kHz.
    QCOMPARE(rig->sdr.TunedFreq, 1000000.0);
    QVERIFY(rig->sink.Fatals().empty());
}

void MainControlsTest::wheelStepsByTheDigitOrTheWheelStep() {
    struct Case {
        int weight;  // -1: not on a digit
        int dir;
        int delta;
        double change;
    };
    // Direction 0 is normal and 1 reversed. On a digit the step is the digit's weight, so D3 gives
    // 1000 Hz and D1 gives 10 Hz; off the digits it is the wheel step, 1000 Hz here. A delta of 0
    // has no direction and changes nothing.
    const Case cases[] = {
        {3, 0, 120, 1000.0},
        {3, 0, -120, -1000.0},
        {3, 1, 120, -1000.0},
        {3, 1, -120, 1000.0},
        {1, 0, 120, 10.0},
        {-1, 0, 120, 1000.0},
        {-1, 1, 120, -1000.0},
        {-1, 0, 0, 0.0},
        // A touchpad's small steps and a fast wheel's large one count as one notch each way.
        {-1, 0, 8, 1000.0},
        {-1, 0, -8, -1000.0},
        {-1, 0, 4800, 1000.0},
        {-1, 0, -4800, -1000.0},
    };
    for (const Case& c : cases) {
        rig->sdr.TunedFreq = 7100000.0;
        // The step of the case before left the display dirty, and a dirty display blocks the
        // wheel. Clearing the flag by hand makes the cases independent of each other.
        rig->main.FreqDisplayDirty = false;
        rig->entry.WheelDir = c.dir;
        if (c.weight >= 0) {
            Hover(c.weight);
            Wheel(rig->freq->D[c.weight], c.delta);
        } else {
            LeaveDigits();
            Wheel(&rig->form, c.delta);
        }
        QCOMPARE(rig->sdr.TunedFreq, 7100000.0 + c.change);
    }
    // One step per redraw: a second notch before the idle redraw does nothing.
    LeaveDigits();
    rig->entry.WheelDir = 0;
    rig->sdr.TunedFreq = 7100000.0;
    rig->main.FreqDisplayDirty = false;
    // This notch finds a clean display and is taken. The next one, sent before any redraw, is
    // dropped, so the sum is one step: 7,101,000 and not 7,102,000.
    Wheel(rig->modes->Volume, 120);  // anywhere over the main window
    Wheel(&rig->form, 120);
    QCOMPARE(rig->sdr.TunedFreq, 7101000.0);
    Idle();
    Wheel(&rig->form, 120);
    QCOMPARE(rig->sdr.TunedFreq, 7102000.0);
    // A wheel over another window is not the main window's.
    Idle();
    // A separate top-level window. The redraw just before clears the dirty flag, so an unchanged
    // frequency below can only mean that the wheel was ignored because of the window it was over.
    QWidget other;
    other.resize(100, 100);
    QVERIFY(showAndExpose(other));
    Wheel(&other, 120);
    QCOMPARE(rig->sdr.TunedFreq, 7102000.0);
}

// The arrow keys move the selection without the mouse: Left goes to the next higher weight, Right
// to the next lower one, and the step and the colours move along. Up and Down then step by the
// selected weight.
void MainControlsTest::arrowsMoveTheSelectionAndStep() {
    Hover(0);
    QTest::keyClick(&rig->form, Qt::Key_Right);  // nothing right of D0
    QCOMPARE(rig->entry.CurrentDigit, 0);
    QTest::keyClick(&rig->form, Qt::Key_Left);
    QCOMPARE(rig->entry.CurrentDigit, 1);
    QCOMPARE(rig->entry.DigitStep, 10);
    QCOMPARE(rig->freq->D[1]->Color(), QColor(0, 255, 0));
    QCOMPARE(rig->freq->D[0]->Color(), QColor(218, 232, 241));
    rig->main.FreqDisplayDirty = true;  // the arrows do not wait for the redraw
    QTest::keyClick(&rig->form, Qt::Key_Up);
    QTest::keyClick(&rig->form, Qt::Key_Up);
    // Two steps of 10 Hz from 7,100,000, both taken with the display still dirty, unlike clicks
    // and wheel notches.
    QCOMPARE(rig->sdr.TunedFreq, 7100020.0);
    QTest::keyClick(&rig->form, Qt::Key_Down);
    QCOMPARE(rig->sdr.TunedFreq, 7100010.0);
    // Eight presses would take the selection from D1 to D9. The four extra ones show that it stops
    // there and does not wrap round.
    for (int i = 0; i < 12; ++i) QTest::keyClick(&rig->form, Qt::Key_Left);
    QCOMPARE(rig->entry.CurrentDigit, 9);  // stops at D9
    // 10^9 is the largest power of ten that fits a 32-bit int, so D9 is also the highest digit
    // this step can serve.
    QCOMPARE(rig->entry.DigitStep, 1000000000);
    QTest::keyClick(&rig->form, Qt::Key_Up);
    QTest::keyClick(&rig->form, Qt::Key_Up);
    // 7,100,010 plus two steps of 1,000,000,000. A third would give 3,007,100,010, beyond the 2.1
    // GHz limit, and is refused without changing anything.
    QCOMPARE(rig->sdr.TunedFreq, 2007100010.0);
    QTest::keyClick(&rig->form, Qt::Key_Up);  // would end above 2.1 GHz
    QCOMPARE(rig->sdr.TunedFreq, 2007100010.0);
}

// While a digit is selected, key presses are taken before they reach a widget, in whichever window
// they are sent. Arrows still tune, and the rest are discarded until the mouse leaves the digits.
void MainControlsTest::keysWhileOnADigitAreSwallowedEverywhere() {
    QWidget other;  // another window of the program, with its own key handling
    QLineEdit* edit = new QLineEdit(&other);
    QVERIFY(showAndExpose(other));
    Hover(3);
    // Taken after the hover, so the comparison below covers just the keys, among them "c", which
    // would otherwise send a new dongle frequency.
    const int sentBefore = int(rig->SentFrequencies().size());
    // Apart from the spaces, which would open direct entry, these are letters that
    // mainWindowKeys() shows to be shortcuts. An empty call list therefore means that the keys
    // were swallowed, not that they have no function.
    QTest::keyClicks(&rig->form, "c zlsr");
    QTest::keyClick(&rig->form, Qt::Key_Return);
    QTest::keyClicks(edit, "123");
    QCOMPARE(edit->text(), QString());
    QVERIFY(rig->calls.empty());
    // The space in the string did not open direct entry.
    QVERIFY(rig->freq->FreqIn->isHidden());
    QCOMPARE(int(rig->SentFrequencies().size()), sentBefore);
    QTest::keyClick(edit, Qt::Key_Up);  // the arrows act whichever window has the key
    // Up was sent to the other window's edit box, yet it steps the hovered D3: 7,100,000 + 1000.
    QCOMPARE(rig->sdr.TunedFreq, 7101000.0);
    LeaveDigits();
    QTest::keyClicks(edit, "123");
    QCOMPARE(edit->text(), QString("123"));  // other windows get their keys again
    QVERIFY(rig->calls.empty());             // and the main window's keys stay its own
}

void MainControlsTest::mainWindowKeys() {
    LeaveDigits();
    QTest::keyClicks(&rig->form, "zZlsSrRq");
    QTest::keyClick(&rig->form, Qt::Key_Return);
    // Nine keys give eight calls. The letters z, s and r work in either case, "q" has no function,
    // and Enter asks for a calibration at the tuned frequency.
    const std::vector<std::string> expected = {
        "zap",     "zap",         "reload-from busy", "save-as",
        "save-as", "reload-last", "reload-last",      "calibration 7100000"};
    QCOMPARE(rig->calls, expected);
    // The "l" call was recorded while the busy mark was set. The mark has to be gone again after
    // the key, or it would outlast the action it belongs to.
    QVERIFY(!rig->main.KeyBusy);
    // "c" places the dongle anew around the tuned frequency (USB: the passband's middle a
    // quarter span above it).
    rig->emu.resetObservation();
    QTest::keyClick(&rig->form, Qt::Key_C);
    // The middle of the USB passband is 1400 Hz above the tuned frequency, and the dongle goes
    // 48,000 Hz below that: 7,100,000 + 1400 - 48,000 = 7,053,400.
    QCOMPARE(rig->SentFrequencies(), std::vector<uint32_t>{7100000 + 1400 - 48000});
    QCOMPARE(rig->fcd.PLLfreq.load(), 7053400);
    // The dongle has already moved at this point; its label follows only with the idle redraw.
    Idle();
    QCOMPARE(rig->pllText, QString("PLL freq = 7,053,400 Hz"));
}

// "k" and "m" multiply by a thousand and a million. In AM the passband's middle is the tuned
// frequency itself, so 7,100,000 - 48,000 = 7,052,000; in USB it is 14,200,000 + 1400 - 48,000 =
// 14,153,400. For 150 kHz the same sum would give 102,000, below the lower limit, so 150,000 is
// sent. Refused rows send nothing.
void MainControlsTest::directEntry_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<double>("tuned");  // 0: refused, the frequency stays
    QTest::addColumn<int>("dongle");    // the one frequency sent, 0: none
    QTest::newRow("7100 k Enter") << int(ModeAM) << "7100k\r" << 7100000.0 << 7052000;
    QTest::newRow("40000 refused") << int(ModeAM) << "40000\r" << 0.0 << 0;
    QTest::newRow("50001 in AM refused") << int(ModeAM) << "50001\r" << 0.0 << 0;
    QTest::newRow("150000 in AM") << int(ModeAM) << "150000\r" << 150000.0 << 150000;
    QTest::newRow("2.1 GHz in LSB") << int(ModeLSB) << "2100m\r" << 2100000000.0 << 2100000000;
    QTest::newRow("above 2.1 GHz") << int(ModeUSB) << "2101m\r" << 0.0 << 0;
    QTest::newRow("14.2 MHz in USB") << int(ModeUSB) << "14200k\r" << 14200000.0 << 14153400;
}

void MainControlsTest::directEntry() {
    QFETCH(int, mode);
    QFETCH(QString, keys);
    QFETCH(double, tuned);
    QFETCH(int, dongle);
    rig->sdr.Mode = mode;
    // The mode is stored directly and not through its button, so the passband has to be brought in
    // line with it before a frequency is entered.
    rig->span.UpdatePassbandDisplay();
    LeaveDigits();
    QLineEdit* in = rig->freq->FreqIn;
    QTest::keyClick(&rig->form, Qt::Key_Space);
    QVERIFY(in->isVisible());
    QVERIFY(in->hasFocus());
    QCOMPARE(in->text(), QString("7100000"));
    // With the whole text selected, the first typed digit replaces the old frequency. Without
    // that, "7100k" would be added to the 7100000 already in the box.
    QCOMPARE(in->selectedText(), QString("7100000"));  // typing replaces it
    QVERIFY(QFontInfo(in->font()).bold());
    QCOMPARE(in->alignment(), Qt::AlignCenter);
    QCOMPARE(in->palette().color(QPalette::Text), QColor(255, 255, 0));
    QCOMPARE(in->palette().color(QPalette::Base), QColor(0, 0, 0));
    QVERIFY(rig->entry.FreqInVisible);
    // From here on the record holds only what the typed entry sends.
    rig->emu.resetObservation();
    Type(in, keys);
    QVERIFY(in->isHidden());
    QVERIFY(!rig->entry.FreqInVisible);
    // A refused entry closes the box just like an accepted one but leaves the rig's starting
    // frequency in place.
    QCOMPARE(rig->sdr.TunedFreq, tuned == 0.0 ? PanelsRig::Tuned : tuned);
    const std::vector<uint32_t> sent = rig->SentFrequencies();
    if (dongle == 0) {
        QVERIFY(sent.empty());
    } else {
        // Comparing the whole list also checks that the dongle was tuned once and not several
        // times for one entry.
        QCOMPARE(sent, std::vector<uint32_t>{uint32_t(dongle)});
    }
    for (const uint32_t hz : sent) QVERIFY(hz >= 150000 && hz <= 2100000000);
    QVERIFY(rig->sink.Fatals().empty());
    // The keys are the main window's again.
    QTest::keyClick(&rig->form, Qt::Key_Z);
    // The list holds this one call, so none of the keys typed into the box acted as a shortcut
    // either.
    QCOMPARE(rig->calls, std::vector<std::string>{"zap"});
}

void MainControlsTest::directEntryTakesOnlyDigits() {
    LeaveDigits();
    QLineEdit* in = rig->freq->FreqIn;
    QTest::keyClick(&rig->form, Qt::Key_Space);
    QTest::keyClicks(in, "1a4.2x5");
    // The letters and the point are dropped one by one and the digits around them stay.
    QCOMPARE(in->text(), QString("1425"));
    QTest::keyClick(in, Qt::Key_Backspace);
    QTest::keyClick(in, Qt::Key_Home);  // the box's own editing keys still work
    QTest::keyClicks(in, "9");
    // Backspace turns 1425 into 142, and Home puts the 9 in front of it.
    QCOMPARE(in->text(), QString("9142"));
    QTest::keyClicks(in, "k");
    // The cursor still stands behind the 9, yet "k" multiplies the whole number. Zeros inserted at
    // the cursor would have given 9000142.
    QCOMPARE(in->text(), QString("9142000"));
    QTest::keyClicks(in, "zc ");  // no shortcut reaches the main window meanwhile
    QVERIFY(rig->calls.empty());
    QTest::keyClick(in, Qt::Key_Return);
    QCOMPARE(rig->sdr.TunedFreq, 9142000.0);
    Idle();
    QCOMPARE(rig->tunedText, QString("Tuned at 9,142,000 Hz"));
    QCOMPARE(rig->freq->D[6]->Value(), 9);
    // "m" on an empty box leaves it empty; Enter on it restores the frequency.
    QTest::keyClick(&rig->form, Qt::Key_Space);
    // Empties the box, so there is no number for "m" to multiply and none for Enter to tune to.
    in->clear();
    QTest::keyClicks(in, "m");
    QCOMPARE(in->text(), QString());
    QTest::keyClick(in, Qt::Key_Return);
    QCOMPARE(rig->sdr.TunedFreq, 9142000.0);
    QVERIFY(in->isHidden());
}

void MainControlsTest::wheelSettingsAndAlignToKHz() {
    auto& f = *rig->freq;
    f.WheelReversedClick();
    QCOMPARE(rig->entry.WheelDir, 1);
    f.WheelNormalClick();
    QCOMPARE(rig->entry.WheelDir, 0);
    // The first answer is refused and the question is put again, so one click uses up both
    // answers.
    rig->answers = {"5", "250"};
    f.WStepClick();
    QCOMPARE(rig->entry.WheelStep, 250);
    QCOMPARE(rig->wheelStepCaption, QString("Mouse wheel step (now 250 Hz)..."));
    QCOMPARE(rig->infoText, QString("Mouse wheel step = 250 Hz"));
    QCOMPARE(int(rig->asked.size()), 2);
    // The repeated question offers the step still in force, 1000, and not the refused 5.
    QCOMPARE(QString::fromStdString(rig->asked[1]),
             QString("Modify the mouse wheel step size | Invalid value, please re-enter the new "
                     "value for the mouse wheel step in Hz | 1000"));
    rig->answers = {"<cancel>"};
    f.WStepClick();
    // Cancelling keeps the last accepted step.
    QCOMPARE(rig->entry.WheelStep, 250);
    LeaveDigits();
    rig->main.FreqDisplayDirty = false;
    Wheel(&rig->form, 120);
    // The new step is what the wheel uses off the digits: 7,100,000 + 250.
    QCOMPARE(rig->sdr.TunedFreq, 7100250.0);
    const std::vector<std::string> dirs = {"wheel-dir 1", "wheel-dir 0"};
    // The two direction changes are reported through calls. The step size is not; it shows up in
    // the menu caption and the info text instead.
    QCOMPARE(rig->calls, dirs);

    f.AlignTokHzClick(false);
    QVERIFY(!rig->span.AlignTokHz);
    // Switching the alignment off reports nothing. Only switching it on asks for a "zap".
    QCOMPARE(rig->calls.size(), std::size_t(2));
    f.AlignTokHzClick(true);
    QVERIFY(rig->span.AlignTokHz);
    QCOMPARE(rig->calls.back(), std::string("zap"));
}

// The idle handler may run at any moment, so it redraws texts and digits only when a flag asks for
// it and clears that flag when done.
void MainControlsTest::idleRedrawOnlyFromTheDirtyFlags() {
    rig->tunedText.clear();
    rig->pllText.clear();
    rig->sdr.TunedFreq = 3700000.0;
    Idle();
    QCOMPARE(rig->tunedText, QString());  // not dirty: not redrawn
    // Still the 7 of 7.1 MHz, although 3.7 MHz is stored.
    QCOMPARE(rig->freq->D[6]->Value(), 7);
    rig->main.FreqDisplayDirty = true;
    rig->main.PllDisplayDirty = true;
    // Declared outside the block because the links keep a pointer to it; it has to outlive the
    // controls built inside.
    Relaxed<bool> closing{true};
    {
        // A closing window redraws nothing.
        TMainFreqLinks links{rig->sdr, rig->fcd, rig->main, rig->entry, rig->span};
        links.Closing = &closing;
        QWidget form;
        // A second set of controls on the same shared state. If its idle handler did not stop
        // early, it would clear the rig's flags, so the flag still being set afterwards shows that
        // nothing was redrawn.
        TMainFreqControls closingControls(&form, links);
        closingControls.ApplicationIdle();
        QVERIFY(rig->main.FreqDisplayDirty);
    }
    Idle();
    QCOMPARE(rig->freq->D[6]->Value(), 3);
    QCOMPARE(rig->tunedText, QString("Tuned at 3,700,000 Hz"));
    // Storing a tuned frequency does not move the dongle, so its label still gives the starting
    // value.
    QCOMPARE(rig->pllText, QString("PLL freq = 7,052,000 Hz"));
    QVERIFY(!rig->main.FreqDisplayDirty);
    QVERIFY(!rig->main.PllDisplayDirty);
    // The lock bar's colour follows the carrier lock.
    rig->sdr.CarrierLocked = true;
    // Both dirty flags are clear by now, so the lock bar is updated on idle without needing either
    // of them.
    Idle();
    QCOMPARE(rig->modes->LockFlag->palette().color(QPalette::Window), QColor(0, 255, 0));
    rig->sdr.CarrierLocked = false;
    Idle();
    QCOMPARE(rig->modes->LockFlag->palette().color(QPalette::Window), QColor(128, 128, 128));
}

// --- modes --------------------------------------------------------------------------------

void MainControlsTest::modeButtonsSwitchTheSquelch() {
    auto& m = *rig->modes;
    // The rig starts in USB, so the first step below is a real change of mode.
    QVERIFY(m.bUSB->Down());
    QVERIFY(m.LockFlag->isHidden());
    struct Step {
        TModeButt* button;
        int32_t mode;
        bool squelch;
        bool lockFlag;
        int passLow, passHigh;
    };
    // No step repeats the mode before it, because a click on the active mode does something else.
    // USB comes after FM to see the squelch go off again, and the later steps switch between modes
    // that all have it off.
    const Step steps[] = {
        {m.bFM, ModeFM, true, false, 180, 6000},    {m.bUSB, ModeUSB, false, false, 220, 2800},
        {m.bFM, ModeFM, true, false, 180, 6000},    {m.bECSS, ModeECSS, false, true, 130, 6000},
        {m.bLSB, ModeLSB, false, false, 220, 2800}, {m.bCW, ModeCW, false, false, 130, 250},
        {m.bAM, ModeAM, false, false, 130, 6000},
    };
    std::vector<bool> expectedSquelch;
    for (const Step& s : steps) {
        // A known level and cleared flags before each click, so what is found afterwards was done
        // by that click alone.
        rig->sdr.PeakLevel = 40.0f;
        for (auto& flag : rig->sw.PassbandChanged) flag = false;
        Click(s.button);
        expectedSquelch.push_back(s.squelch);
        QCOMPARE(rig->sdr.Mode.load(), s.mode);
        // The list grows by one entry per switch: the squelch link is called on each change of
        // mode, even when the value stays off, as from LSB to CW.
        QCOMPARE(rig->squelch, expectedSquelch);
        QVERIFY(s.button->Down());
        // The six buttons act as one group, and exactly the clicked one may be down.
        for (TModeButt* other : {m.bAM, m.bECSS, m.bLSB, m.bUSB, m.bCW, m.bFM}) {
            if (other != s.button) QVERIFY(!other->Down());
        }
        QCOMPARE(m.LockFlag->isVisible(), s.lockFlag);
        QCOMPARE(rig->sdr.PassLow.load(), s.passLow);
        QCOMPARE(rig->sdr.PassHigh.load(), s.passHigh);
        QVERIFY(rig->sw.PassbandChanged[s.mode]);
        // CW and ECSS start with a fresh peak level; the other modes carry the old one over.
        const bool peakCleared = s.mode == ModeCW || s.mode == ModeECSS;
        QCOMPARE(rig->sdr.PeakLevel.load(), peakCleared ? 0.0f : 40.0f);
    }
}

// The first click enters ECSS with both sidebands, and each further one moves the selection 0, 1,
// 2 and back to 0. The lock bar shows it by its shape: the full 50 pixels for 0, the left half for
// 1, the right half for 2.
void MainControlsTest::ecssPressedThreeTimesReturnsToBothSidebands() {
    auto& m = *rig->modes;
    Click(m.bECSS);
    QCOMPARE(rig->sdr.Mode.load(), int32_t(ModeECSS));
    QCOMPARE(m.LockFlag->geometry(), QRect(472, 22, 50, 5));
    QVERIFY(m.LockFlag->isVisible());
    const QRect expected[] = {QRect(472, 22, 25, 5), QRect(497, 22, 25, 5), QRect(472, 22, 50, 5)};
    for (int i = 0; i < 3; ++i) {
        Click(m.bECSS);
        QCOMPARE(rig->main.EcssSideband.load(), (i + 1) % 3);
        QCOMPARE(m.LockFlag->geometry(), expected[i]);
        QVERIFY(m.bECSS->Down());
    }
    // Leaving ECSS and coming back keeps the selection.
    Click(m.bECSS);
    // The click just before moved the selection from 0 to 1, a value that differs from the
    // starting one, so it can be recognised after the detour through AM.
    Click(m.bAM);
    QVERIFY(m.LockFlag->isHidden());
    Click(m.bECSS);
    QCOMPARE(rig->main.EcssSideband.load(), 1);
    QCOMPARE(m.LockFlag->geometry(), QRect(472, 22, 25, 5));
    // Three entries for three changes of mode: into ECSS, to AM and back. The four clicks that
    // only moved the sideband selection did not touch the squelch.
    QCOMPARE(rig->squelch, (std::vector<bool>{false, false, false}));
}

void MainControlsTest::activeModeClickRequestsNoRedesign() {
    for (auto& flag : rig->sw.PassbandChanged) flag = false;
    // 1 is a marker that no mode uses as its lower edge. A redesign would put the 220 of USB back.
    rig->sdr.PassLow = 1;
    rig->sdr.PeakLevel = 40.0f;
    Click(rig->modes->bUSB);
    for (int mode = 0; mode < 8; ++mode) QVERIFY(!rig->sw.PassbandChanged[mode]);
    QCOMPARE(rig->sdr.PassLow.load(), 1);
    QVERIFY(rig->squelch.empty());
    QCOMPARE(rig->sdr.PeakLevel.load(), 40.0f);
    QVERIFY(rig->modes->bUSB->Down());
}

// The input thread reads the mode at a block's start and the edges after that mode's redesign
// flag: once it can see the new mode, the new mode's edges and flag must be there. The squelch
// link runs after the mode is published (the designed order sets the mode, then switches the
// squelch, then the passband): that is where this looks. A CW pitch change in USB left the CW
// flag set, so the first CW block takes it at once.
void MainControlsTest::modeSwitchPublishesTheEdgesBeforeTheMode() {
    rig->modes->CWPitchClick();  // cancelled (no answer): nothing
    // Stands for the flag left over from a pitch change. With it set, an input thread that sees CW
    // would take the edges immediately, even if they were still the 220 and 2800 of USB.
    rig->sw.PassbandChanged[ModeCW] = true;
    // The checks sit in a callback, and without this mark the test would pass even if the callback
    // never ran.
    bool looked = false;
    // A failed check in here leaves only the lambda, not the test function, but QtTest still
    // records the test as failed.
    rig->OnSquelch = [&](bool) {
        looked = true;
        QCOMPARE(rig->sdr.Mode.load(), int32_t(ModeCW));
        QCOMPARE(rig->sdr.PassLow.load(), 130);
        QCOMPARE(rig->sdr.PassHigh.load(), 250);
        QVERIFY(rig->sw.PassbandChanged[ModeCW]);
    };
    Click(rig->modes->bCW);
    QVERIFY(looked);
    QCOMPARE(rig->sdr.Mode.load(), int32_t(ModeCW));
}

// --- audio --------------------------------------------------------------------------------

void MainControlsTest::volumeFollowsTheMouseWithinTheGauge() {
    Tgradgauge* v = rig->modes->Volume;
    QCOMPARE(v->width(), 120);
    QCOMPARE(v->Caption(), QString("Volume"));
    QTest::mousePress(v, Qt::LeftButton, {}, QPoint(45, 8));
    // 45 of 120 pixels is 37.5 percent. The level keeps the fraction that the gauge cannot show.
    QCOMPARE(rig->main.VolumeLevel.load(), 37.5f);  // not rounded
    QCOMPARE(v->Progress(), 37);                    // the gauge shows its integer part
    QTest::mouseMove(v, QPoint(600, 8));            // dragged far past the right end
    QCOMPARE(rig->main.VolumeLevel.load(), 100.0f);
    QCOMPARE(v->Progress(), 100);
    QTest::mouseMove(v, QPoint(-300, 8));  // and past the left end
    QCOMPARE(rig->main.VolumeLevel.load(), 0.0f);
    QCOMPARE(v->Progress(), 0);
    QTest::mouseMove(v, QPoint(90, 8));
    QCOMPARE(rig->main.VolumeLevel.load(), 75.0f);
    QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(90, 8));
    // With the button still held, this position would have set 25.
    QTest::mouseMove(v, QPoint(30, 8));  // no button held: no change
    QCOMPARE(rig->main.VolumeLevel.load(), 75.0f);
    // A gauge of no width takes no division.
    v->resize(0, 16);
    // The handler is called directly because a gauge without width offers no point to click. The
    // position is 10 and the width 0; the result is defined as 0 instead of a division by zero.
    rig->modes->VolumeMouseDown(10);
    QCOMPARE(rig->main.VolumeLevel.load(), 0.0f);
    QCOMPARE(VolumeFromPosition(10, 0), 0.0);
}

// Mute is blocked for as long as the entry box is open. Closing the box with Enter, here with the
// frequency unchanged, makes the same button work again.
void MainControlsTest::muteIsIgnoredDuringDirectEntry() {
    TAdButt* mute = rig->modes->Mute;
    QCOMPARE(mute->Caption(), QString("Mute"));
    QVERIFY(!mute->Down());
    LeaveDigits();
    QTest::keyClick(&rig->form, Qt::Key_Space);
    QVERIFY(rig->freq->FreqIn->isVisible());
    Click(mute);
    QVERIFY(!mute->Down());
    QVERIFY(!rig->sw.Muted);
    QTest::keyClick(rig->freq->FreqIn, Qt::Key_Return);
    Click(mute);
    QVERIFY(mute->Down());
    QVERIFY(rig->sw.Muted);
    Click(mute);
    QVERIFY(!mute->Down());
    QVERIFY(!rig->sw.Muted);
}

void MainControlsTest::agcButtonsAndThreshold() {
    auto& m = *rig->modes;
    const QColor chosen = WinColor(0x0A9106), other = WinColor(0x5E4633);
    // The chosen speed is shown by the button's colour, not by its pressed state.
    QCOMPARE(m.AGCSlow->Color(), chosen);  // the default speed
    QCOMPARE(m.AGCFast->Caption(), QString("Fast"));
    QCOMPARE(m.AGCMedium->Caption(), QString("Medium"));
    QCOMPARE(m.AGCSlow->Caption(), QString("Slow"));
    struct Case {
        TAdBeverButton* button;
        int32_t type;
        float decay;
        int32_t hold;
        bool fastDown;
    };
    // Slower speeds have a decay closer to 1 and a longer hold. Only Fast ever shows as pressed;
    // Medium and Slow stay up even when chosen.
    const Case cases[] = {{m.AGCFast, 1, 0.9995f, 10, true},
                          {m.AGCMedium, 2, 0.9998f, 50, false},
                          {m.AGCSlow, 3, 0.9999f, 150, false}};
    for (const Case& c : cases) {
        Click(c.button);
        QCOMPARE(rig->sdr.AgcType.load(), c.type);
        QCOMPARE(rig->sdr.AgcDecay.load(), c.decay);
        QCOMPARE(rig->sdr.AgcHold.load(), c.hold);
        // One button has the chosen colour and both others must have gone back to the normal one.
        for (TAdBeverButton* b : {m.AGCFast, m.AGCMedium, m.AGCSlow}) {
            QCOMPARE(b->Color(), b == c.button ? chosen : other);
        }
        QCOMPARE(m.AGCFast->Down(), c.fastDown);
        QVERIFY(!m.AGCMedium->Down());
        QVERIFY(!m.AGCSlow->Down());
    }
    Tgradgauge* thr = m.AGCThr;
    QCOMPARE(thr->width(), 108);
    QTest::mousePress(thr, Qt::LeftButton, {}, QPoint(54, 8));
    QCOMPARE(thr->Progress(), 50);
    // The threshold falls along a logarithm. In the middle 0.99 * 50 + 1 = 50.5, which gives about
    // 0.0089.
    QCOMPARE(rig->main.AgcThreshold.load(), float(0.06 - 0.03 * std::log10(0.99 * 50 + 1)));
    QTest::mouseMove(thr, QPoint(500, 8));
    QCOMPARE(thr->Progress(), 100);
    // At 100 the logarithm is 2 and 0.06 - 0.06 leaves 0 apart from rounding, so an absolute
    // tolerance is used. A relative comparison such as QCOMPARE's is of no use around zero.
    QVERIFY(std::fabs(rig->main.AgcThreshold.load()) < 1e-6f);
    QTest::mouseMove(thr, QPoint(-5, 8));
    QCOMPARE(thr->Progress(), 0);
    // At 0 the logarithm of 1 is 0, which leaves the full 0.06.
    QCOMPARE(rig->main.AgcThreshold.load(), 0.06f);
    QTest::mouseRelease(thr, Qt::LeftButton, {}, QPoint(-5, 8));
}

void MainControlsTest::blankerDenoiserAndCwPeak() {
    auto& m = *rig->modes;
    QCOMPARE(m.LBlanker->Caption(), QString("Noise Blk 1"));
    QCOMPARE(m.NBlanker->Caption(), QString("OFF"));
    QVERIFY(m.BlankLevel->isHidden());
    Click(m.NBlanker);
    QVERIFY(m.NBlanker->Down());
    QCOMPARE(m.NBlanker->Caption(), QString("ON"));
    QVERIFY(m.BlankLevel->isVisible());
    QVERIFY(rig->main.NBlankerOn);
    // This label is itself a button: it switches between the two blankers, while the button beside
    // it switches blanking on and off.
    Click(m.LBlanker);
    QCOMPARE(rig->sdr.NBSelect.load(), 1);
    QCOMPARE(m.LBlanker->Caption(), QString("Noise Blk 2"));
    Click(m.LBlanker);
    QCOMPARE(rig->sdr.NBSelect.load(), 0);
    QCOMPARE(m.BlankLevel->Caption(), QString("Level"));
    QTest::mouseClick(m.BlankLevel, Qt::LeftButton, {}, QPoint(45, 8));  // 45 of 180: 25
    QCOMPARE(m.BlankLevel->Progress(), 25);
    // One gauge drives the factors of both blankers, whichever is selected, so changing over later
    // needs no new setting. A higher level means lower factors: 25 gives 2.8 and 2.5, and 50 gives
    // 2.3 and 2.0 in refreshPushesLoadedSettings().
    QCOMPARE(rig->sdr.NB1Factor.load(), 2.8f);
    QCOMPARE(rig->sdr.NB2Factor.load(), 2.5f);
    Click(m.NBlanker);
    QVERIFY(!rig->main.NBlankerOn);
    QVERIFY(m.BlankLevel->isHidden());
    QCOMPARE(m.NBlanker->Caption(), QString("OFF"));

    QVERIFY(m.DenLevel->isHidden());
    Click(m.Denoiser);
    QVERIFY(rig->sdr.DenoiserOn);
    QCOMPARE(m.Denoiser->Caption(), QString("ON"));
    QVERIFY(m.DenLevel->isVisible());
    // This gauge runs to 1000, not 100, and starts at 310.
    QCOMPARE(m.DenLevel->Progress(), 310);
    QTest::mouseClick(m.DenLevel, Qt::LeftButton, {}, QPoint(90, 8));  // half of 1000
    QCOMPARE(m.DenLevel->Progress(), 500);
    // The level is the gauge's value times 0.00005: 500 gives 0.025.
    QCOMPARE(rig->sdr.DenoiserLevel.load(), 0.025f);
    Click(m.Denoiser);
    QVERIFY(!rig->sdr.DenoiserOn);
    QVERIFY(m.DenLevel->isHidden());

    QCOMPARE(m.CWPeak->Caption(), QString("     CW Peak"));
    Click(m.CWPeak);
    QVERIFY(rig->sdr.CWPeakOn);
    QVERIFY(m.CWPeak->Down());
    Click(m.CWPeak);
    QVERIFY(!rig->sdr.CWPeakOn);
}

void MainControlsTest::cwPitchDialogAndDeEmphasis() {
    auto& m = *rig->modes;
    QCOMPARE(m.CWPitchCaption(), QString("Specify CW Pitch (now 600 Hz)..."));
    rig->sw.PassbandChanged[ModeCW] = false;
    // 199, a text that is no number and 1001 are refused in turn; 700 is the first answer
    // accepted.
    rig->answers = {"199", "abc", "1001", "700"};
    m.CWPitchClick();
    QCOMPARE(rig->sdr.CWPitch.load(), 700.0f);
    // The flag is raised although the rig is in USB, so the new pitch takes effect when CW is next
    // selected.
    QVERIFY(rig->sw.PassbandChanged[ModeCW]);
    QVERIFY(rig->sdr.PeakGain != 0.0);  // DesignCWPeak ran
    QCOMPARE(rig->cwPitchCaption, QString("Specify CW Pitch (now 700 Hz)..."));
    QCOMPARE(QString::fromStdString(rig->asked[0]),
             QString("Change the CW pitch frequency | Please enter the new value for the CW "
                     "pitch in Hz | 600"));
    // As with the wheel step, the repeated question offers the value in force, 600, and not the
    // refused answer.
    QCOMPARE(QString::fromStdString(rig->asked[1]),
             QString("Change the CW pitch frequency | Invalid value, please re-enter the new "
                     "value for the CW pitch in Hz | 600"));
    rig->answers = {"<cancel>"};
    m.CWPitchClick();
    QCOMPARE(rig->sdr.CWPitch.load(), 700.0f);

    QVERIFY(rig->sdr.DeEmphasisOn);
    rig->sw.PassbandChanged[ModeFM] = false;
    // The click returns the new state, so the first one, starting from on, returns false. Each
    // change also asks for a new FM passband and is reported to the menu's check mark.
    QVERIFY(!m.DeEmphClick());
    QVERIFY(!rig->sdr.DeEmphasisOn);
    QVERIFY(rig->sw.PassbandChanged[ModeFM]);
    QVERIFY(m.DeEmphClick());
    QCOMPARE(rig->deEmphChecked, (std::vector<bool>{false, true}));
}

void MainControlsTest::refreshPushesLoadedSettings() {
    auto& m = *rig->modes;
    TSettings values;
    values.Volume = 64;
    values.Threshold = 50;
    values.NoiseBlankerLevel = 50;
    values.DenoiserLevel = 200;
    // Speed, mode and pitch are stored directly, as they are by a load, while the gauge values
    // come in through the settings. Refresh() has to bring buttons, captions and derived values in
    // line with both.
    rig->sdr.AgcType = 1;
    rig->sdr.Mode = ModeFM;
    rig->sdr.CWPitch = 750.0f;
    m.Refresh(values);
    QCOMPARE(m.Volume->Progress(), 64);
    QCOMPARE(rig->main.VolumeLevel.load(), 64.0f);
    QCOMPARE(m.AGCThr->Progress(), 50);
    QCOMPARE(rig->main.AgcThreshold.load(), AgcThreshold(50));
    // Only the type was stored; the hold that belongs to Fast was filled in by the refresh.
    QCOMPARE(rig->sdr.AgcHold.load(), 10);
    QVERIFY(m.AGCFast->Down());
    QCOMPARE(m.AGCFast->Color(), WinColor(0x0A9106));
    QVERIFY(m.bFM->Down());
    QVERIFY(!m.bUSB->Down());
    // The loaded FM mode switches the squelch on, with one single call.
    QCOMPARE(rig->squelch, std::vector<bool>{true});
    QCOMPARE(rig->cwPitchCaption, QString("Specify CW Pitch (now 750 Hz)..."));
    QCOMPARE(rig->sdr.NB1Factor.load(), 2.3f);
    QCOMPARE(rig->sdr.NB2Factor.load(), 2.0f);
    QCOMPARE(rig->sdr.DenoiserLevel.load(), 0.01f);
    QCOMPARE(rig->deEmphChecked, std::vector<bool>{true});
    TSettings saved;
    // Capture() is the way back: it reads the values from the controls into the settings, and the
    // four levels must come out as they went in.
    m.Capture(saved);
    QCOMPARE(saved.Volume, 64.0);
    QCOMPARE(saved.Threshold, 50.0);
    QCOMPARE(saved.NoiseBlankerLevel, 50);
    QCOMPARE(saved.DenoiserLevel, 200.0);
    // A load in ECSS shows the lock bar with the kept sideband selection.
    rig->sdr.Mode = ModeECSS;
    // The selection is kept apart from the mode, so the refresh has to draw the right half of the
    // bar for 2 and not start again with the full one.
    rig->main.EcssSideband = 2;
    m.Refresh(values);
    QVERIFY(m.bECSS->Down());
    QVERIFY(m.LockFlag->isVisible());
    QCOMPARE(m.LockFlag->geometry(), QRect(497, 22, 25, 5));
}

void MainControlsTest::controlsStayInTheirRegions() {
    // Digits and entry in x 0 ... 416, y 0 ... 64; the mode row from (422, 2); the rest in
    // x 416 ... 726, y 28 ... 128.
    const QRect digits(0, 0, 416, 64), row(422, 0, 304, 28), panel(416, 28, 310, 100);
    auto& f = *rig->freq;
    for (QWidget* w : std::initializer_list<QWidget*>{f.Point1, f.Point2, f.DRLabel2, f.LHz,
                                                      f.LWheel, f.LSpaceBar, f.FreqIn}) {
        QVERIFY2(digits.contains(w->geometry()), qPrintable(w->objectName()));
    }
    for (TSevenSegDisp* d : f.D) QVERIFY(digits.contains(d->geometry()));
    QVERIFY(f.D[9]->height() > f.D[2]->height());
    auto& m = *rig->modes;
    int i = 0;
    for (TModeButt* b : {m.bAM, m.bECSS, m.bLSB, m.bUSB, m.bCW, m.bFM}) {
        // Positions are mapped to the form because geometry() is relative to a widget's direct
        // parent. The buttons follow at 50 pixels: ECSS starts at 472, which is also where the
        // lock bar begins.
        QCOMPARE(b->mapTo(&rig->form, QPoint(0, 0)), QPoint(422 + 50 * i, 2));
        QVERIFY(row.contains(QRect(b->mapTo(&rig->form, QPoint(0, 0)), b->size())));
        ++i;
    }
    for (QWidget* w : std::initializer_list<QWidget*>{
             m.Volume, m.Mute, m.CWPeak, m.LAGC, m.AGCFast, m.AGCMedium, m.AGCSlow, m.AGCThr,
             m.LBlanker, m.NBlanker, m.BlankLevel, m.LDenoiser, m.Denoiser, m.DenLevel}) {
        QVERIFY2(panel.contains(w->geometry()), qPrintable(w->metaObject()->className()));
    }
}

// The class with Q_OBJECT is defined in this .cpp, so the code moc generates for it has to be
// included here, after the class definition; without it the test does not link.
TREVIX_QT_TEST_MAIN(MainControlsTest, QApplication)
#include "MainControlsTest.moc"
