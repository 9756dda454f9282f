/*
 * Runs the tool window that chooses between the dongle and an I/Q recording, drives playback, and
 * adjusts averaging, squelch, the CW peak filter, the wheel direction and the calibration. The
 * constructor creates the controls and then ties each one to a handler, which changes the shared
 * state reached through links_ and makes the controls show the result. Playback turns on two
 * flags, SW.InputFromFile and SW.PlaybackHalted: InIQfileClick loads a file halted, and the
 * transport handlers run, pause, rewind or unload it. A timer keeps the clock, the track bar and
 * the rigctl button current. ApplySettings carries saved values into the controls and the
 * receiver, and CaptureSettings collects them again.
 */
#include "app/AdvForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/FrequencyEntry.h"
#include "controls/AdButt.h"
#include "controls/AdvanceBar.h"
#include "controls/Fonts.h"
#include "controls/FreeButton.h"
#include "controls/GradGauge.h"
#include "dongle/Tuning.h"
#include "dsp/Blankers.h"
#include "dsp/Controls.h"
#include "platform/Messages.h"
#include "recording/RecordName.h"

namespace {

const QColor Black(0, 0, 0);
const QColor White(255, 255, 255);
const QColor Silver(192, 192, 192);
const QColor LabelColour(200, 214, 229);
const QColor PanelColour(24, 30, 40);
const QColor TransportColour = WinColor(15788001);

// A child widget without auto fill lets its parent show through, and the palette colour would go
// unseen.
void Paint(QWidget* w, QColor background) {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, background);
    w->setPalette(p);
}

QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, QColor colour = LabelColour,
                  bool bold = false) {
    // The leading :: reaches the global MakeLabel that takes a font; the function of the same name
    // in this unnamed namespace hides it.
    return ::MakeLabel(parent, text, TahomaPx(11, bold), colour, x, y);
}

TAdButt* MakeButton(QWidget* parent, const QString& caption, TAdButtSize size, int x, int y,
                    bool radio = false) {
    auto* b = new TAdButt(parent);
    b->SetSize(size);
    b->SetCaption(caption);
    b->SetRadio(radio);
    b->SetDown(false);
    b->move(x, y);
    return b;
}

TFreeButton* MakeFreeButton(QWidget* parent, const QString& caption, int x, int y, int w, int h) {
    auto* b = new TFreeButton(parent);
    b->SetCaption(caption);
    b->SetDrawColor(TransportColour);
    b->SetFontColor(Black);
    b->setFont(TahomaPx(11, true));
    b->setGeometry(x, y, w, h);
    return b;
}

Tgradgauge* MakeGauge(QWidget* parent, int max, int x, int y, int w, int h) {
    auto* g = new Tgradgauge(parent);
    g->SetMaxValue(max);
    g->setFont(TahomaPx(11, false));
    g->setGeometry(x, y, w, h);
    return g;
}

// A label that acts on a left click (LDCRem), instead of passing the mouse to the window.
class TClickLabel : public QLabel {
  public:
    using QLabel::QLabel;
    std::function<void()> OnClick;

  protected:
    // Accepting the press makes Qt send the release here too. Ignored, it would go up to the
    // window, whose mousePressEvent starts a drag.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // As with a button, moving off the label before letting go cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            OnClick) {
            OnClick();
        }
        event->accept();
    }
};

constexpr const char* MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A folder with a matching name does not count, nor does a file that cannot be read.
bool FileExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.isReadable();
}

// The empty path is sorted out first because QDir takes it for the current directory. A folder
// that does not exist lists nothing and so gives false.
bool FolderHasRecording(const QString& folder) {
    if (folder.isEmpty()) return false;
    const QDir dir(folder);
    return !dir.entryList({"*.wav", "*.WAV"}, QDir::Files | QDir::Readable).isEmpty();
}

}  // namespace

// ---- free functions ----------------------------------------------------------------------

std::string WavTimeText(bool hasTime, int year, int month0, int day, int hour, int minute,
                        int second) {
    char text[64];
    if (hasTime) {
        // Months count from 0, and the clamp keeps a bad month from a file's header inside the
        // table. Month 3, day 7, 2016 at 9:05:02 gives "Apr 7, 2016 - 09:05:02Z".
        const int m = std::clamp(month0, 0, 11);
        std::snprintf(text, sizeof text, "%s %d, %d - %02d:%02d:%02dZ", MonthNames[m], day, year,
                      hour, minute, second);
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
    }
    return text;
}

// Distance in Hz from a recording's centre to the frequency first tuned in it, below the centre
// for LSB and above it for the other modes. A centre of 7100000 in USB is thus tuned at 7105000.
int32_t PlaybackTuningOffset(int32_t mode) {
    switch (mode) {
        case ModeLSB:
            return -5000;
        case ModeUSB:
            return 5000;
        case ModeCW:
            return 3000;
        default:
            return 8000;  // AM, ECSS, FM
    }
}

// Gives 0 for anything that is not a plain whole number: empty text, a decimal point, a plus sign,
// inner spaces or more than 12 characters. The length limit also keeps the sum far from
// overflowing 64 bits. A minus is taken in first place only, and one standing alone gives 0.
int64_t ParseCentreFrequency(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 12) return 0;
    int64_t value = 0;
    for (int k = 0; k < t.size(); ++k) {
        const QChar c = t[k];
        if (c == '-' && k == 0) continue;
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c.unicode() - '0');
    }
    return t.startsWith('-') ? -value : value;
}

// Both ends belong to the range. InIQfileClick makes this test before it narrows a centre to 32
// bits.
bool CentreFrequencyInRange(int64_t hz) { return hz >= DongleMinHz && hz <= DongleMaxHz; }

// Returns an empty string when there is no readable demo file, which AskFile takes as nothing to
// offer.
std::string DemoRecordingPath() {
    QStringList candidates;
    // applicationDirPath needs an application object, and this function can be called without one.
    const QString appDir = QCoreApplication::instance() != nullptr
                               ? QCoreApplication::applicationDirPath()
                               : QString();
    if (!appDir.isEmpty()) {
        // Installed: <prefix>/bin/trevixplus and <prefix>/share/trevix-plus/demo.wav; built:
        // <build>/app/trevixplus and <build>/share/trevix-plus/demo.wav (packaging/).
        candidates << appDir + "/../share/trevix-plus/demo.wav";
    }
    for (const QString& c : candidates) {
        // The canonical path drops the "/../" and resolves links, so the file dialog gets a plain
        // absolute path.
        if (FileExists(c)) return QFileInfo(c).canonicalFilePath().toStdString();
    }
    return "";
}

// ---- the window --------------------------------------------------------------------------

TAdvForm::TAdvForm(const TAdvLinks& links, QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Calibration(links.SDR, links.FCD, links.Main),
      links_(links) {
    setWindowTitle(QString::fromLatin1(AdvCaption));
    // Hidden or shown, the window never keeps the program from ending.
    setAttribute(Qt::WA_QuitOnClose, false);
    Paint(this, Black);
    setFont(TahomaPx(11, false));
    setFixedSize(DesignWidth, DesignHeight);
    // The order matters: ConnectHandlers, ShowTransport and ShowCalibPanel all use the pointers
    // that CreateControls fills.
    CreateControls();
    ConnectHandlers();
    ShowTransport(false);
    ShowCalibPanel();
    IQfileDir = links_.Settings.IQfileDir;
    ClockTimer.setInterval(ClockPeriodMs);
    connect(&ClockTimer, &QTimer::timeout, this, &TAdvForm::RefreshPlayback);
    ClockTimer.start();
}

TAdvForm::~TAdvForm() {
    ClockTimer.stop();
    // The drag's filter sits on the whole application, so it is taken off if the window goes in
    // the middle of a drag.
    if (Dragging) qApp->removeEventFilter(this);
}

// Each control has a parent that deletes it, and its position counts from that parent's corner, so
// the transport buttons move with WPanel. The states set here are starting values, which
// ApplySettings replaces.
void TAdvForm::CreateControls() {
    Title = MakeLabel(this, AdvCaption, 8, 4, White, true);
    Title->setFont(TahomaPx(13, true));
    Title->adjustSize();
    // Written by the main window once a second, from its second reading on.
    LCPU = MakeLabel(this, "", 300, 6);
    // The text comes later, so the size is fixed instead of being taken from the empty first text.
    // LDownRatio is handled the same way.
    LCPU->setFixedSize(240, 15);

    InputPanel = new QWidget(this);
    InputPanel->setGeometry(8, 26, 132, 22);
    InDongle = MakeButton(InputPanel, "Dongle", TAdButtSize::Medium, 0, 0, true);
    InIQfile = MakeButton(InputPanel, "I/Q File", TAdButtSize::Medium, 68, 0, true);
    InDongle->SetDown(true);

    WheelPanel = new QWidget(this);
    WheelPanel->setGeometry(150, 26, 82, 22);
    WNorm = MakeButton(WheelPanel, "Norm", TAdButtSize::Small, 0, 0, true);
    WRev = MakeButton(WheelPanel, "Rev", TAdButtSize::Small, 42, 0, true);
    WNorm->SetDown(true);
    LWheel = MakeLabel(this, "Wheel", 236, 30);

    Lock = MakeButton(this, "Unlocked", TAdButtSize::Medium, 300, 26);
    LLock = MakeLabel(this, "Press to lock", 368, 30);
    LLock->setFixedWidth(100);
    LDown = MakeLabel(this, "Final Down. ratio    = ", 300, 52);
    LDownRatio = MakeLabel(this, "", 440, 52, White);
    LDownRatio->setFixedSize(60, 15);

    // The transport panel.
    WPanel = new QWidget(this);
    WPanel->setGeometry(8, 52, 284, 78);
    Paint(WPanel, PanelColour);
    WStart = MakeFreeButton(WPanel, "Start", 4, 4, 52, 20);
    WPause = MakeFreeButton(WPanel, "Pause", 60, 4, 52, 20);
    WBack = MakeFreeButton(WPanel, "Back", 116, 4, 52, 20);
    WStop = MakeFreeButton(WPanel, "Stop", 172, 4, 52, 20);
    WLoop = MakeFreeButton(WPanel, "Loop", 228, 4, 52, 20);
    WTrack = new TAdvanceBar(WPanel);
    WTrack->setGeometry(4, 30, 276, 14);
    // RefreshPlayback multiplies the played fraction by this same TrackMax.
    WTrack->SetMax(TrackMax);
    WTrack->SetPosition(0);
    WTrack->setCursor(Qt::PointingHandCursor);
    // Fixed heights: an empty label would be sized without room for the underscores of the
    // recordings' names.
    WavName = MakeLabel(WPanel, "", 4, 46, White);
    WavName->setFixedSize(276, 15);
    WavTime = MakeLabel(WPanel, "", 4, 61, Silver);
    WavTime->setFixedSize(276, 15);

    // The right-hand column.
    BSmeter = MakeButton(this, "ON", TAdButtSize::Small, 300, 72);
    LSmeter = MakeLabel(this, "S Meter", 343, 76);
    DCRem = MakeButton(this, "ON", TAdButtSize::Small, 420, 72);
    auto* dcLabel = new TClickLabel("DC removal", this);
    dcLabel->setFont(TahomaPx(11, false));
    {
        QPalette p = dcLabel->palette();
        p.setColor(QPalette::WindowText, LabelColour);
        dcLabel->setPalette(p);
    }
    dcLabel->move(463, 76);
    dcLabel->adjustSize();
    dcLabel->setCursor(Qt::PointingHandCursor);
    // The text does the same as the button beside it.
    dcLabel->OnClick = [this] { DCRemClick(); };
    LDCRem = dcLabel;

    Squelch = MakeButton(this, "OFF", TAdButtSize::Small, 300, 98);
    LSquelch = MakeLabel(this, "FM Squelch", 343, 102);
    SQLevel = MakeGauge(this, 1000, 420, 98, 118, 20);
    SQLevel->SetCaption("Level");
    SQLevel->SetProgress(300);
    // Hidden until SwitchSquelch turns the squelch on.
    SQLevel->hide();

    BRigctl = MakeButton(this, "OFF", TAdButtSize::Small, 8, 188);
    LRigctl = MakeLabel(this, "rigctl server (gpredict)", 51, 192);
    // Without the callback there is no server to switch, so the whole row goes; RigctlClick tests
    // the callback too.
    if (!links_.SetRigctlServer) {
        BRigctl->hide();
        LRigctl->hide();
    }

    AvgSpec = MakeButton(this, "Avg. Spectrum", TAdButtSize::Big, 300, 124);
    LOffs = MakeLabel(this, "Avg Spec. dB offset = ", 300, 152);
    Offs = new QComboBox(this);
    for (int32_t v : AvgSpecOffsetItems) Offs->addItem(QString::number(v));
    Offs->setFont(TahomaPx(11, false));
    Offs->setGeometry(440, 148, 56, 20);
    {
        const QSignalBlocker block(Offs);
        // Filling an empty combo box selects entry 0 by itself; this moves on to the seventh
        // entry, which the list must therefore have.
        Offs->setCurrentIndex(6);
    }
    LOffs->hide();
    Offs->hide();

    LQfactor = MakeLabel(this, "CW Peak Selectivity", 8, 140);
    Qfactor = MakeGauge(this, 1000, 8, 156, 284, 20);
    Qfactor->SetProgress(550);

    // A child of the window and not of CalibPanel, since it has to stay visible while the panel is
    // closed.
    Calib = MakeButton(this, "Calibrate", TAdButtSize::Medium, TCalibPanel::ClosedCalibLeft, 190);
    // Has to come before the table below, which names the panel's controls and would otherwise
    // hold unset pointers.
    CreateCalibPanel();

    // The controls by their names (tests and tools find them so).
    const std::pair<QWidget*, const char*> names[] = {
        {Title, "Title"},
        {InDongle, "InDongle"},
        {InIQfile, "InIQfile"},
        {WPanel, "WPanel"},
        {WStart, "WStart"},
        {WPause, "WPause"},
        {WBack, "WBack"},
        {WStop, "WStop"},
        {WLoop, "WLoop"},
        {WTrack, "WTrack"},
        {WavName, "WavName"},
        {WavTime, "WavTime"},
        {AvgSpec, "AvgSpec"},
        {LOffs, "LOffs"},
        {Offs, "Offs"},
        {DCRem, "DCRem"},
        {LDCRem, "LDCRem"},
        {Squelch, "Squelch"},
        {LSquelch, "LSquelch"},
        {SQLevel, "SQLevel"},
        {Qfactor, "Qfactor"},
        {LQfactor, "LQfactor"},
        {BSmeter, "BSmeter"},
        {LSmeter, "LSmeter"},
        {WNorm, "WNorm"},
        {WRev, "WRev"},
        {LCPU, "LCPU"},
        {LDown, "LDown"},
        {LDownRatio, "LDownRatio"},
        {Lock, "Lock"},
        {LLock, "LLock"},
        {BRigctl, "BRigctl"},
        {LRigctl, "LRigctl"},
        {Calib, "Calib"},
        {CalibPanel, "CalibPanel"},
        {DispFreq, "DispFreq"},
        {ActualFreq, "ActualFreq"},
        {LcorrFac, "LcorrFac"},
        {LPPM, "LPPM"},
        {Reset, "Reset"},
        {Apply, "Apply"},
    };
    for (const auto& [widget, name] : names) widget->setObjectName(name);
}

// When open, the panel covers the rows for the S meter, DC removal, squelch and averaging in the
// right-hand column. They stay where they are beneath it.
void TAdvForm::CreateCalibPanel() {
    CalibPanel = new QWidget(this);
    CalibPanel->setGeometry(298, 70, 244, 116);
    Paint(CalibPanel, PanelColour);
    LDispFreq = MakeLabel(CalibPanel, "Displayed Frequency", 4, 4);
    DispFreq = new QLineEdit(CalibPanel);
    DispFreq->setGeometry(4, 18, 120, 18);
    // The user types only the actual frequency; this field is filled by SetDisplayedFrequencyText
    // and EnterDisplayedFrequency.
    DispFreq->setReadOnly(true);
    DispFreq->setAlignment(Qt::AlignRight);
    DispFreq->setFont(TahomaPx(11, false));
    LActualFreq = MakeLabel(CalibPanel, "Actual Frequency", 4, 40);
    ActualFreq = new QLineEdit(CalibPanel);
    ActualFreq->setGeometry(4, 54, 120, 18);
    ActualFreq->setAlignment(Qt::AlignRight);
    ActualFreq->setFont(TahomaPx(11, false));
    // This text and the ppm text last only until the constructor's ShowCalibPanel copies in those
    // that Calibration holds.
    LcorrFac = MakeLabel(CalibPanel, "1.0000000", 132, 20, White);
    LcorrFac->setFixedWidth(108);
    LPPM = MakeLabel(CalibPanel, "0.00 ppm", 132, 56, White);
    LPPM->setFixedWidth(108);
    Reset = MakeFreeButton(CalibPanel, "Reset", 4, 84, 60, 22);
    Apply = MakeFreeButton(CalibPanel, "Apply", 70, 84, 60, 22);
    Calibration.ShowLoadedFactor();
}

// The program's own controls report through callback members and the Qt ones through signals.
// Mouse buttons are sorted out here, so the gauge and track handlers get just an x position within
// the control.
void TAdvForm::ConnectHandlers() {
    InIQfile->OnClick = [this](QObject*) { InIQfileClick(); };
    InDongle->OnClick = [this](QObject*) { InDongleClick(); };
    WStart->OnClick = [this](QObject*) { WStartClick(); };
    WPause->OnClick = [this](QObject*) { WPauseClick(); };
    WBack->OnClick = [this](QObject*) { WBackClick(); };
    WStop->OnClick = [this](QObject*) { WStopClick(); };
    WLoop->OnClick = [this](QObject*) { WLoopClick(); };
    WTrack->OnMouseDown = [this](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int x,
                                 int) {
        if (button == Qt::LeftButton) WTrackMouseDown(x);
    };
    AvgSpec->OnClick = [this](QObject*) { AvgSpecClick(); };
    // Connected after CreateControls has chosen its starting entry. OffsChange reads the box
    // itself, so the index passed is dropped.
    connect(Offs, &QComboBox::currentIndexChanged, this, [this](int) { OffsChange(); });
    DCRem->OnClick = [this](QObject*) { DCRemClick(); };
    Squelch->OnClick = [this](QObject*) { SquelchClick(); };
    SQLevel->OnMouseDown = [this](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int x,
                                  int) {
        if (button == Qt::LeftButton) SQLevelMouseDown(x);
    };
    // A move has no button of its own, so the set of held buttons is tested here, where a press
    // tests the button that caused it.
    SQLevel->OnMouseMove = [this](QObject*, Qt::MouseButtons buttons, Qt::KeyboardModifiers, int x,
                                  int) {
        if (buttons & Qt::LeftButton) SQLevelMouseMove(x);
    };
    // Letting go of any button ends the gauge's drag.
    SQLevel->OnMouseUp = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        SQLevelMouseUp();
    };
    Qfactor->OnMouseDown = [this](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int x,
                                  int) {
        if (button == Qt::LeftButton) QfactorMouseDown(x);
    };
    Qfactor->OnMouseMove = [this](QObject*, Qt::MouseButtons buttons, Qt::KeyboardModifiers, int x,
                                  int) {
        if (buttons & Qt::LeftButton) QfactorMouseMove(x);
    };
    Qfactor->OnMouseUp = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        QfactorMouseUp();
    };
    BSmeter->OnClick = [this](QObject*) { BSmeterClick(); };
    WNorm->OnClick = [this](QObject*) { WNormClick(); };
    WRev->OnClick = [this](QObject*) { WRevClick(); };
    Lock->OnClick = [this](QObject*) { LockClick(); };
    BRigctl->OnClick = [this](QObject*) { RigctlClick(); };
    Calib->OnClick = [this](QObject*) { CalibClick(); };
    Reset->OnClick = [this](QObject*) { ResetClick(); };
    Apply->OnClick = [this](QObject*) { ApplyClick(); };
    // textEdited fires for typing but not for setText, so the texts that ShowCalibPanel writes do
    // not come back here as input.
    connect(ActualFreq, &QLineEdit::textEdited, this,
            [this](const QString& text) { Calibration.ActualFreq = text.toStdString(); });
}

// ---- frame -----------------------------------------------------------------------------------

void TAdvForm::PlaceBeside(const QRect& mainFrame) {
    // Leaves a gap of 5 pixels: a main frame at x 100 and 800 wide puts this window at 905.
    move(mainFrame.left() + mainFrame.width() + 5, mainFrame.top());
}

// Runs each time the window is shown; FormShow itself does its work the first time only.
void TAdvForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TAdvForm::FormShow() {
    if (FirstShowDone) return;
    FirstShowDone = true;
    // Beside the main window as it stands now (framed by the window manager by then).
    if (links_.MainFrame) PlaceBeside(links_.MainFrame());
    // The CW peak filter from the gauge, and its bandwidth in the caption.
    links_.SDR.PeakRadius = PeakRadiusFromProgress(Qfactor->Progress());
    // The radius is stored first and the filter designed from the same SDR object after it, the
    // order that QfactorMouseMove and ApplySettings keep as well.
    DesignCWPeak(links_.SDR);
    Qfactor->SetCaption(QString::fromStdString(QfactorCaption(links_.SDR.PeakRadius)));
    // In playback-only operation there is no dongle to choose.
    if (links_.Main.PlaybackOnly) InDongle->hide();
    // The saved states, shown as they are (never toggled).
    ShowDCRem();
    // Where there is a frequency entry, its direction counts before the saved one, as in
    // ApplySettings.
    ShowWheelDir(links_.Entry != nullptr ? links_.Entry->WheelDir : links_.Settings.WheelDir);
    // This sets the controls only. Switching the averaging itself is left to ApplySettings and
    // AvgSpecClick.
    const bool avg = links_.Settings.AveragedSpectrum;
    AvgSpec->SetDown(avg);
    LOffs->setVisible(avg);
    Offs->setVisible(avg);
}

void TAdvForm::closeEvent(QCloseEvent* event) {
    // The window lives as long as the program: a close only hides it, and is never refused,
    // so closing every window at exit goes through.
    FormMouseUp();
    event->accept();
}

// A window hidden with the button held may not get the release, and a gauge would then follow the
// mouse when shown again. Ending a drag that is not running does nothing.
void TAdvForm::hideEvent(QHideEvent* event) {
    FormMouseUp();
    SQLevelMouseUp();
    QfactorMouseUp();
    QWidget::hideEvent(event);
}

void TAdvForm::mousePressEvent(QMouseEvent* event) {
    // Screen coordinates are used because the window moves under the mouse, which would shift
    // local ones along with it.
    if (event->button() == Qt::LeftButton) FormMouseDown(event->globalPosition().toPoint());
    event->accept();
}

void TAdvForm::mouseMoveEvent(QMouseEvent* event) {
    FormMouseMove(event->globalPosition().toPoint(), event->buttons());
    event->accept();
}

void TAdvForm::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) FormMouseUp();
    event->accept();
}

bool TAdvForm::eventFilter(QObject* watched, QEvent* event) {
    // While dragging, a left release anywhere in the program ends the drag, and so do a move
    // without the left button (the release went where nobody saw it) and losing the mouse to
    // another application.
    if (Dragging) {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            FormMouseUp();
        } else if (type == QEvent::MouseMove &&
                   !(static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
            FormMouseUp();
        } else if (type == QEvent::ApplicationDeactivate) {
            FormMouseUp();
        }
    }
    // The filter only watches: the base class lets the event through to the object it was meant
    // for.
    return QWidget::eventFilter(watched, event);
}

void TAdvForm::FormMouseDown(const QPoint& globalPos) {
    DragFrom = globalPos;
    // Installed when a drag begins and removed by FormMouseUp, so the program's other events do
    // not pass through here between drags.
    if (!Dragging) qApp->installEventFilter(this);
    Dragging = true;
}

void TAdvForm::FormMouseMove(const QPoint& globalPos, Qt::MouseButtons buttons) {
    if (!Dragging) return;
    // The release may have gone where nobody saw it: no left button, no drag.
    if (!(buttons & Qt::LeftButton)) {
        FormMouseUp();
        return;
    }
    // Moves by the distance since the last event, then takes the new point as the next start. From
    // 500, 300 to 510, 295 the window goes 10 pixels right and 5 up.
    move(pos() + (globalPos - DragFrom));
    DragFrom = globalPos;
}

// The test at the top lets the release, close, hide and filter paths all call this without asking
// whether a drag is on.
void TAdvForm::FormMouseUp() {
    if (!Dragging) return;
    Dragging = false;
    qApp->removeEventFilter(this);
}

void TAdvForm::LockClick() {
    // The new state is derived from the shared flag and not from the button, so a flag changed
    // elsewhere is toggled from its real value.
    const bool lock = !links_.Main.RateLock;
    Lock->SetDown(lock);
    Lock->SetCaption(lock ? "Locked" : "Unlocked");
    LLock->setText(lock ? "Press to unlock" : "Press to lock");
    links_.Main.RateLock = Lock->Down();
}

void TAdvForm::SetCpuLoad(int percent) {
    LCPU->setText(QString::asprintf("Trevix+ CPU load = %d%%", percent));
}

void TAdvForm::ShowCpuLoad(const std::string& cpu, const std::string& ratio) {
    LCPU->setText(QString::fromStdString(cpu));
    LDownRatio->setText(QString::fromStdString(ratio));
}

void TAdvForm::SetDownRatio(double ratio) {
    // Four decimals, so 1.5 shows as 1.5000.
    LDownRatio->setText(QString::asprintf("%6.4f", ratio));
}

// ---- input source and transport ------------------------------------------------------------

bool TAdvForm::StartRun() {
    // The owner's way of starting comes first and the bare receiver is the fallback. WStartClick
    // needs the result to notice a failed start.
    if (links_.StartReceiver) return links_.StartReceiver();
    return links_.Receiver.Start();
}

void TAdvForm::StopRun() {
    // Does nothing when the receiver is idle, so the handlers can call it without testing first.
    if (!links_.Receiver.Running()) return;
    if (links_.StopReceiver) {
        links_.StopReceiver();
    } else {
        links_.Receiver.Stop();
    }
}

// Works the flag out afresh from both states, so callers change InputFromFile first and call this
// afterwards.
void TAdvForm::UpdateLoFrozen() {
    // Frozen while an I/Q recording runs or a file is the input; whichever ends last frees it.
    links_.FCD.LoFrozen = links_.SW.InputFromFile || links_.SW.IQRecState != 0;
}

void TAdvForm::ShowTransport(bool visible) {
    WPanel->setVisible(visible);
    WTrack->setVisible(visible);
    WavName->setVisible(visible);
    WavTime->setVisible(visible);
}

std::optional<QString> TAdvForm::AskFile() {
    // Opens in the folder last used, or in the recordings folder when there is none yet.
    QString folder =
        QString::fromStdString(IQfileDir.empty() ? links_.RecordingsFolder : IQfileDir);
    QString select;
    // A newcomer without a dongle and without recordings is offered the demo recording.
    std::string demo;
    if (links_.Main.PlaybackOnly)
        demo = links_.DemoRecording ? links_.DemoRecording() : DemoRecordingPath();
    // The demo stays empty unless the program is playback-only, and one recording in the folder is
    // enough to stop the offer.
    OfferDemo = !demo.empty() && !FolderHasRecording(folder);
    if (OfferDemo) {
        folder = QFileInfo(QString::fromStdString(demo)).absolutePath();
        select = QString::fromStdString(demo);
    }
    // A chooser supplied by the owner replaces the dialog. It gets the folder but not the
    // preselected file.
    if (links_.ChooseFile) return links_.ChooseFile(folder);
    QFileDialog dialog(this, "Open an I/Q recording", folder, WavFileFilter);
    dialog.setObjectName("WavOpenDialog");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!select.isEmpty()) dialog.selectFile(select);
    // An empty optional means cancelled, and InIQfileClick then keeps the input as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

bool TAdvForm::AskCentreFrequency(const QString& fileName, int64_t& hz) {
    const QString prompt = QString(
                               "File %1 reports a center frequency of zero...\n"
                               "You can enter a value manually\n"
                               "Enter zero or Cancel to abort")
                               .arg(fileName);
    QInputDialog box(this);
    box.setObjectName("CentreFrequencyBox");
    box.setWindowTitle(CentreMissingTitle);
    box.setLabelText(prompt);
    box.setTextValue("0");
    box.setInputMode(QInputDialog::TextInput);
    // Cancel counts as an answer of zero, and so does text that ParseCentreFrequency cannot read.
    // hz is written even when the result is false, so callers must test the result.
    const QString answer = box.exec() == QDialog::Accepted ? box.textValue() : QString("0");
    hz = ParseCentreFrequency(answer);
    return CentreFrequencyInRange(hz);
}

// Works in two halves. Up to the acceptance, each refusal puts the radio pair back and leaves the
// current input alone. After it the old file is closed, the new one opened and the receiver tuned
// to it, and the file then waits, halted, for WStartClick.
void TAdvForm::InIQfileClick() {
    TSWState& sw = links_.SW;
    const bool hadFile = sw.InputFromFile;
    // What the radio pair shows when nothing changes: the input as it was.
    const auto keepInput = [this, hadFile] {
        InIQfile->SetDown(hadFile);
        InDongle->SetDown(!hadFile);
    };
    if (sw.IQRecState != 0) {
        // Playing a file moves the dongle to the file's frequency, under a running recording.
        ShowWarning(FileWhileRecordingText);
        keepInput();
        return;
    }
    const std::optional<QString> chosen = AskFile();
    if (!chosen || chosen->isEmpty()) {
        keepInput();
        return;
    }
    const QFileInfo info(*chosen);
    const std::string path = chosen->toStdString();  // opened exactly as chosen

    // The file is looked at first: a refused file leaves the one in use loaded and playable.
    int64_t centre = 0;
    {
        // The probe gets bits, a loop flag and an environment of its own, so looking at a file
        // does not touch the shared ones. They are declared before it and so outlive it, and the
        // probe is gone before the real reader opens the same path.
        Relaxed<int32_t> bits(16);
        Relaxed<bool> loop(false);
        const TRecordEnv env{"", {}, nullptr};
        TWavIO probe(TWavIOLinks{env, bits, loop});
        centre = probe.OpenForReading(path);
        if (!probe.ReaderOpen()) {
            ShowWarning(NotCorrectFormatText);
            keepInput();
            return;
        }
    }
    // Zero means that the file does not say where its centre is, so the user is asked. A centre
    // that is given but out of range is refused without asking.
    if (centre == 0) {
        if (!AskCentreFrequency(info.fileName(), centre)) {
            ShowWarning(CentreInvalidText);
            keepInput();
            return;
        }
    } else if (!CentreFrequencyInRange(centre)) {
        ShowWarning(CentreInvalidText);
        keepInput();
        return;
    }

    // Accepted: the file in use, if any, gives way.
    if (hadFile) {
        // The receiver stops before the reader closes, since its input thread reads from that
        // reader.
        StopRun();
        links_.PlaybackReader.CloseReader();
        sw.InputFromFile = false;
    }
    IQfileDir = info.absolutePath().toStdString();
    links_.Settings.IQfileDir = IQfileDir;
    FileLabel = info.fileName().toStdString();
    links_.PlaybackReader.OpenForReading(path);
    if (!links_.PlaybackReader.ReaderOpen()) {
        // Gone or changed since it was looked at.
        ShowWarning(NotCorrectFormatText);
        // The former file is already closed by now, so there is nothing to go back to and the
        // dongle becomes the input.
        sw.InputFromFile = false;
        UpdateLoFrozen();
        ShowTransport(false);
        InIQfile->SetDown(false);
        InDongle->SetDown(true);
        // The main window's own start button is of use only when there can be a dongle.
        if (links_.SetStartStopVisible && !links_.Main.PlaybackOnly)
            links_.SetStartStopVisible(true);
        return;
    }

    // The dongle goes to the file's centre, and the dongle frequency is that centre exactly.
    const int32_t centreHz = static_cast<int32_t>(centre);
    links_.FCD.SetDongleFrequency(static_cast<uint32_t>(centreHz));
    links_.FCD.PLLfreq = centreHz;
    for (auto& slot : links_.SDR.ZoomLO) slot = centreHz;
    links_.Main.PrevTunedFreq = links_.SDR.TunedFreq;
    // A centre of 14200000 in LSB gives 14195000. The previous frequency is then set to the same
    // value.
    links_.SDR.TunedFreq = static_cast<double>(centreHz) + PlaybackTuningOffset(links_.SDR.Mode);
    links_.Main.PrevTunedFreq = links_.SDR.TunedFreq;
    // The flag goes first because UpdateLoFrozen reads it.
    sw.InputFromFile = true;
    UpdateLoFrozen();
    links_.Span.SetBandAround(centreHz);
    if (links_.SelectZoom1) {
        links_.SelectZoom1();
    } else {
        links_.Span.Z1Click();
    }
    // Comes after the choice of zoom, so the span ends centred on the recording whatever that
    // choice did to it.
    links_.Span.SetSpanAround(centreHz);
    links_.Main.PllDisplayDirty = true;
    // Called once the centre, the tuned frequency and the span are all in place.
    links_.Main.TuningChanged();
    // The read-back that may follow reports the dongle's own frequency times the correction;
    // the band of the recording is where the file says it is.
    links_.FCD.PLLfreq = centreHz;

    // Ends a run on the dongle that may still be going.
    StopRun();
    sw.PlaybackHalted = true;
    sw.InputFromFile = true;

    InIQfile->SetDown(true);
    InDongle->SetDown(false);
    ShowTransport(true);
    WTrack->SetPosition(0);
    WavName->setText(QString::fromStdString(FileLabel));
    // From here the transport panel starts and stops the run in place of the main window's button.
    if (links_.SetStartStopVisible) links_.SetStartStopVisible(false);
    RefreshWavTime();
}

void TAdvForm::InDongleClick() {
    TSWState& sw = links_.SW;
    // Already on the dongle: just set the pair right, and leave the receiver running.
    if (!sw.InputFromFile) {
        InDongle->SetDown(true);
        InIQfile->SetDown(false);
        return;
    }
    StopRun();
    ShowTransport(false);
    if (links_.SetStartStopVisible) links_.SetStartStopVisible(true);
    // Again the run is stopped first and the reader closed after it.
    links_.PlaybackReader.CloseReader();
    sw.InputFromFile = false;
    // Both playback flags are cleared, so nothing of this file's state carries over to the next
    // run. The receiver stays stopped; this handler does not start it on the dongle.
    sw.LoopPlayback = false;
    sw.PlaybackHalted = false;
    UpdateLoFrozen();
    InDongle->SetDown(true);
    InIQfile->SetDown(false);
    hide();
}

void TAdvForm::WStartClick() {
    TSWState& sw = links_.SW;
    if (!sw.InputFromFile) return;
    if (sw.PlaybackHalted) {
        // Cleared before the start or the wake-up, so the input thread does not find the file
        // still halted.
        sw.PlaybackHalted = false;
        if (!links_.Receiver.Running()) {
            // A start that fails leaves the file halted, so that Start can be pressed again.
            if (!StartRun()) sw.PlaybackHalted = true;
        } else {
            // Resuming after a pause or the end of the file: the input thread carries on with
            // the block in hand or reads the next one itself.
            sw.DataReadyEvent.Set();
        }
    } else {
        // Already playing: Start ends the looping, and the file plays on to its end.
        sw.LoopPlayback = false;
    }
}

// Looping is set after the call because WStartClick clears it when the file is already playing.
// Started from a halt, WStartClick leaves the flag alone, so a loop survives Pause and Start.
void TAdvForm::WLoopClick() {
    if (!links_.SW.InputFromFile) return;
    WStartClick();
    links_.SW.LoopPlayback = true;
}

void TAdvForm::WPauseClick() {
    TSWState& sw = links_.SW;
    if (!sw.InputFromFile || sw.PlaybackHalted) return;
    // The flag is set before the output is drained, and the receiver itself goes on running. That
    // is why WStartClick has a branch that merely wakes the input thread.
    sw.PlaybackHalted = true;
    if (links_.Receiver.Running() && links_.Receiver.HasSound()) {
        links_.Receiver.Sound().DrainOutput();
    }
}

void TAdvForm::WBackClick() {
    TSWState& sw = links_.SW;
    if (!sw.InputFromFile) return;
    // The run ends before the reader is rewound, as the input thread may be reading from it.
    StopRun();
    // Makes WStartClick take its starting branch. Without the halt it would do no more than end
    // the looping.
    sw.PlaybackHalted = true;
    links_.PlaybackReader.Rewind();
    WTrack->SetPosition(0);
    WStartClick();
}

// Unloads the file instead of just halting it, so playing it again means choosing it again. Unlike
// InDongleClick it leaves this window open.
void TAdvForm::WStopClick() {
    TSWState& sw = links_.SW;
    sw.LoopPlayback = false;
    StopRun();
    if (sw.InputFromFile) links_.PlaybackReader.CloseReader();
    sw.InputFromFile = false;
    sw.PlaybackHalted = false;
    UpdateLoFrozen();
    ShowTransport(false);
    InIQfile->SetDown(false);
    InDongle->SetDown(true);
    if (links_.SetStartStopVisible && !links_.Main.PlaybackOnly) links_.SetStartStopVisible(true);
}

void TAdvForm::WTrackMouseDown(int x) {
    const int width = WTrack->width();
    // The width is tested because it divides the position next.
    if (width <= 0 || !links_.SW.InputFromFile) return;
    // A click at x 69 on a bar 276 wide seeks to 0.25 of the recording.
    links_.PlaybackReader.SeekFraction(static_cast<double>(x) / width);
}

void TAdvForm::RefreshWavTime() {
    const TWavIO& r = links_.PlaybackReader;
    // One of these header blocks is enough for a full date. Without them WavTimeText gives hours,
    // minutes and seconds alone.
    const bool hasTime = r.HasRcvr || r.HasAuxi || r.HasAuxiNext;
    const TWavIO::TClock& c = r.Clock;
    WavTime->setText(QString::fromStdString(
        WavTimeText(hasTime, c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second)));
}

void TAdvForm::RigctlClick() {
    if (!links_.SetRigctlServer) return;
    links_.SetRigctlServer(!BRigctl->Down());
    // The button takes its state from the server and not from the click, so a server that did not
    // start leaves it showing OFF.
    RefreshRigctl();
}

void TAdvForm::RefreshRigctl() {
    if (!links_.RigctlServerOn) return;
    // The server can also be switched by a settings load or --rigctl: the button follows it.
    const bool on = links_.RigctlServerOn();
    // Runs on each tick of the timer, so an unchanged state ends here without touching the button.
    if (BRigctl->Down() == on) return;
    BRigctl->SetDown(on);
    BRigctl->SetCaption(on ? OnCaption : OffCaption);
}

// Called by ClockTimer every ClockPeriodMs, whether or not the window is showing.
void TAdvForm::RefreshPlayback() {
    RefreshRigctl();
    // Only the reader's published values: the input thread may be opening its next part.
    if (links_.SW.InputFromFile && links_.PlaybackReader.ChainParts > 0) {
        RefreshWavTime();
        const double fraction = links_.PlaybackReader.PlayedFraction();
        // The product is cut to a whole number, so the bar reaches TrackMax only when the fraction
        // is 1.
        WTrack->SetPosition(static_cast<int>(fraction * TrackMax));
    }
    const bool failed = links_.SW.IQWriteFailed && links_.SW.IQRecState != 0;
    if (failed && !writeFailureShown_) {
        // Set before the warning is shown: if the box waits for the user in its own event loop,
        // the timer ticks on and would open another. The mark is cleared once the failure flag is,
        // so a later failure is reported again.
        writeFailureShown_ = true;
        ShowWarning(IQWriteFailedText);
    } else if (!links_.SW.IQWriteFailed) {
        writeFailureShown_ = false;
    }
}

// ---- the other controls ----------------------------------------------------------------------

void TAdvForm::AvgSpecClick() {
    const bool on = !AvgSpec->Down();
    AvgSpec->SetDown(on);
    LOffs->setVisible(on);
    Offs->setVisible(on);
    links_.Settings.AveragedSpectrum = on;
    // The long average starts again from the live spectrum, so no old signal stays in it.
    if (on) links_.SW.RequestLongAverageReset();
    // The owner is told last, after the reset has been requested and the setting stored.
    if (links_.SetAverageOn) links_.SetAverageOn(on);
}

void TAdvForm::OffsChange() {
    const int index = Offs->currentIndex();
    // The index is -1 while nothing is selected.
    if (index < 0) return;
    links_.Settings.AvgSpecOffsIdx = index;
    // The entries were made from whole numbers, so the text converts straight back to the offset
    // in dB.
    links_.Receiver.AvgSpecOffset = static_cast<float>(Offs->currentText().toInt());
}

void TAdvForm::ShowDCRem() {
    const bool on = links_.SW.AutoDC;
    DCRem->SetDown(on);
    DCRem->SetCaption(on ? OnCaption : OffCaption);
}

void TAdvForm::DCRemClick() {
    // The shared flag is what is toggled, and ShowDCRem makes the button follow it. The button and
    // its label both end up here.
    links_.SW.AutoDC = !links_.SW.AutoDC;
    links_.Settings.AutoDC = links_.SW.AutoDC;
    ShowDCRem();
}

// Makes no test of the mode, so other code can switch the squelch directly; the FM condition is in
// SquelchClick.
void TAdvForm::SwitchSquelch(bool on) {
    Squelch->SetDown(on);
    Squelch->SetCaption(on ? OnCaption : OffCaption);
    SQLevel->setVisible(on);
    links_.Main.SquelchOn = on;
}

void TAdvForm::SquelchClick() {
    if (links_.SDR.Mode != ModeFM) return;
    SwitchSquelch(!Squelch->Down());
}

void TAdvForm::SQLevelMouseDown(int x) {
    sqDrag_ = true;
    // The press counts as a first move, so the gauge jumps to the point clicked.
    SQLevelMouseMove(x);
}

void TAdvForm::SQLevelMouseMove(int x) {
    if (!sqDrag_) return;
    const int width = SQLevel->width();
    SQLevel->SetProgress(GaugeProgress(x, width, SQLevel->MaxValue()));
    // Here the threshold comes from the pixel position, while ApplySettings derives it from the
    // saved progress. A change to one scale needs the same change in the other.
    links_.SDR.SquelchThr = SquelchThreshold(x, width);
    links_.Settings.SQLevel = SQLevel->Progress();
}

void TAdvForm::SQLevelMouseUp() { sqDrag_ = false; }

void TAdvForm::QfactorMouseDown(int x) {
    qDrag_ = true;
    QfactorMouseMove(x);
}

void TAdvForm::QfactorMouseMove(int x) {
    if (!qDrag_) return;
    const int width = Qfactor->width();
    Qfactor->SetProgress(GaugeProgress(x, width, Qfactor->MaxValue()));
    // As with the squelch, a drag works from the position and ApplySettings from the progress. The
    // filter is designed anew on each move, so the change takes effect during the drag.
    links_.SDR.PeakRadius = PeakRadiusFromPosition(x, width);
    DesignCWPeak(links_.SDR);
    Qfactor->SetCaption(QString::fromStdString(QfactorCaption(links_.SDR.PeakRadius)));
    links_.Settings.Qfactor = Qfactor->Progress();
}

void TAdvForm::QfactorMouseUp() { qDrag_ = false; }

void TAdvForm::ShowSMeter() {
    BSmeter->SetDown(SMeterOn);
    BSmeter->SetCaption(SMeterOn ? OnCaption : OffCaption);
    // The meter itself belongs to the owner, which is told even when the state has not changed.
    if (links_.SetSMeterVisible) links_.SetSMeterVisible(SMeterOn);
}

void TAdvForm::BSmeterClick() {
    SMeterOn = !SMeterOn;
    links_.Settings.ShowSM = SMeterOn;
    ShowSMeter();
}

// A direction other than 0 or 1 leaves both buttons up.
void TAdvForm::ShowWheelDir(int32_t dir) {
    WNorm->SetDown(dir == 0);
    WRev->SetDown(dir == 1);
}

void TAdvForm::SetWheelDir(int32_t dir) {
    if (links_.Entry != nullptr) links_.Entry->WheelDir = dir;
    links_.Settings.WheelDir = dir;
    ShowWheelDir(dir);
    // The callback comes after the entry and the settings have been updated, so the owner can read
    // the new direction from either.
    if (links_.WheelDirChanged) links_.WheelDirChanged(dir);
}

void TAdvForm::WNormClick() { SetWheelDir(0); }
void TAdvForm::WRevClick() { SetWheelDir(1); }

// ---- calibration -----------------------------------------------------------------------------

void TAdvForm::ShowCalibPanel() {
    // Copies in one direction, from Calibration to the controls, and overwrites the actual
    // frequency field too. Typed text must therefore have reached Calibration before this is
    // called.
    const TCalibPanel& c = Calibration;
    CalibPanel->setVisible(c.PanelOpen);
    Calib->move(c.CalibLeft, Calib->y());
    Calib->SetCaption(QString::fromStdString(c.CalibCaption));
    Calib->SetDown(c.PanelOpen);
    Apply->setVisible(c.ApplyVisible);
    DispFreq->setText(QString::fromStdString(c.DispFreq));
    ActualFreq->setText(QString::fromStdString(c.ActualFreq));
    LcorrFac->setText(QString::fromStdString(c.LcorrFac));
    LPPM->setText(QString::fromStdString(c.LPPM));
    if (c.PanelOpen) CalibPanel->raise();
    // Raised last, so that the open panel cannot cover the button that closes it.
    Calib->raise();
}

void TAdvForm::CalibClick() {
    Calibration.CalibClick();
    ShowCalibPanel();
}

void TAdvForm::ResetClick() {
    Calibration.ResetClick();
    ShowCalibPanel();
    // The correction has changed, so the owner has to bring its frequency up to date.
    if (links_.FrequencyChanged) links_.FrequencyChanged();
}

void TAdvForm::ApplyClick() {
    // Both fields are read again before the calculation, which works on Calibration's strings.
    // textEdited misses a text that was set by the program.
    Calibration.ActualFreq = ActualFreq->text().toStdString();
    Calibration.DispFreq = DispFreq->text().toStdString();
    const TCalibPanel::TApplyResult result = Calibration.ApplyClick();
    // The controls are updated before the warning box, which may hold this method until the user
    // answers.
    ShowCalibPanel();
    if (result == TCalibPanel::TApplyResult::Applied && links_.FrequencyChanged) {
        links_.FrequencyChanged();
    }
    if (result == TCalibPanel::TApplyResult::Invalid) {
        // The program's own caption for this one box.
        if (links_.WarningBox) {
            links_.WarningBox(InvalidCalibrationText, InvalidCalibrationCaption);
        } else {
            QMessageBox box(QMessageBox::Warning, InvalidCalibrationCaption, InvalidCalibrationText,
                            QMessageBox::Ok, this);
            box.setWindowModality(Qt::ApplicationModal);
            box.exec();
        }
    }
}

void TAdvForm::SetDisplayedFrequencyText(const QString& digits) {
    // Stored in both places; otherwise the next ShowCalibPanel would bring the old digits back.
    Calibration.DispFreq = digits.toStdString();
    DispFreq->setText(digits);
}

void TAdvForm::ApplyShowSM(bool show) {
    // Leaves Settings.ShowSM alone, unlike BSmeterClick; CaptureSettings picks the state up later.
    SMeterOn = show;
    ShowSMeter();
}

void TAdvForm::EnterDisplayedFrequency() {
    Calibration.EnterDisplayedFrequency();
    // Just this field is written, so an actual frequency being typed is not disturbed.
    DispFreq->setText(QString::fromStdString(Calibration.DispFreq));
}

// ---- settings --------------------------------------------------------------------------------

void TAdvForm::ApplySettings() {
    const TSettings& s = links_.Settings;
    SQLevel->SetProgress(s.SQLevel);
    // Computed from what the gauge holds and not from the saved number, so the control and the
    // receiver agree. The CW peak filter below is handled the same way.
    links_.SDR.SquelchThr = SquelchThresholdFromProgress(SQLevel->Progress());
    Qfactor->SetProgress(s.Qfactor);
    links_.SDR.PeakRadius = PeakRadiusFromProgress(Qfactor->Progress());
    DesignCWPeak(links_.SDR);
    Qfactor->SetCaption(QString::fromStdString(QfactorCaption(links_.SDR.PeakRadius)));
    // DC removal as saved (the button shows the flag; nothing is toggled).
    links_.SW.AutoDC = s.AutoDC;
    ShowDCRem();
    AvgSpec->SetDown(s.AveragedSpectrum);
    LOffs->setVisible(s.AveragedSpectrum);
    Offs->setVisible(s.AveragedSpectrum);
    // Here the averaging really is switched, which FormShow does not do.
    if (links_.SetAverageOn) links_.SetAverageOn(s.AveragedSpectrum);
    {
        const QSignalBlocker block(Offs);
        // A saved index beyond the list falls on its last entry and a negative one on the first.
        // The signal is blocked because OffsChange would write the index back into the very
        // settings being read.
        const int index = std::clamp<int>(s.AvgSpecOffsIdx, 0, Offs->count() - 1);
        Offs->setCurrentIndex(index);
    }
    // Set directly, since the blocked signal keeps OffsChange from doing it.
    links_.Receiver.AvgSpecOffset = static_cast<float>(AvgSpecOffsetFromIndex(s.AvgSpecOffsIdx));
    ShowWheelDir(links_.Entry != nullptr ? links_.Entry->WheelDir : s.WheelDir);
    SMeterOn = s.ShowSM;
    ShowSMeter();
    IQfileDir = s.IQfileDir;
    // The loaded factor is taken up first and then shown; the other way round the panel would show
    // the old texts.
    Calibration.ShowLoadedFactor();
    ShowCalibPanel();
}

// The reverse of ApplySettings: gathers the live state into Settings, including values that the
// handlers have already stored there.
void TAdvForm::CaptureSettings() {
    TSettings& s = links_.Settings;
    s.SQLevel = SQLevel->Progress();
    s.Qfactor = Qfactor->Progress();
    s.AutoDC = links_.SW.AutoDC;
    s.AveragedSpectrum = AvgSpec->Down();
    // With nothing selected the index is -1, which is saved as 0.
    s.AvgSpecOffsIdx = std::max(Offs->currentIndex(), 0);
    s.ShowSM = SMeterOn;
    s.IQfileDir = IQfileDir;
    // Without a frequency entry, the direction that SetWheelDir stored in Settings stands.
    if (links_.Entry != nullptr) s.WheelDir = links_.Entry->WheelDir;
}
