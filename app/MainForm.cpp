/*
 * Builds the main window and ties its controls to the receiver, the dongle, the settings store and
 * the windows and functions reached through Hooks. The first show event runs FormShow, which opens
 * the dongle, loads the settings, refreshes the controls and then starts the status timer. A load
 * works in two stages: LoadSettings copies the file's values into the shared state behind links_,
 * and a refresh then brings controls and dongle into line. Closing runs the other way: timers
 * stop, settings are saved, the receiver stops, recordings are finished, and the dongle is closed.
 */
#include "app/MainForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/FrequencyEntry.h"
#include "app/HwPicture.h"
#include "app/MainFreqControls.h"
#include "app/MainModeControls.h"
#include "controls/AdBeverButton.h"
#include "controls/AdButt.h"
#include "controls/Fonts.h"
#include "controls/MultiSlider.h"
#include "controls/NakedSlider.h"
#include "controls/ThdTimer.h"
#include "display/RecordControl.h"
#include "display/SWForm.h"
#include "dongle/Tuning.h"
#include "dsp/Agc.h"
#include "dsp/Controls.h"
#include "engine/Receiver.h"
#include "platform/Messages.h"
#include "recording/WavIO.h"

namespace {

const QColor White(255, 255, 255);
const QColor Silver(192, 192, 192);
const QColor StatusColour(218, 232, 241);
const QColor LabelColour(160, 200, 230);

// Labels, text fields and buttons draw their text with different palette roles, so the three are
// set together and the caller need not know the widget's kind.
void SetTextColour(QWidget* w, QColor colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    p.setColor(QPalette::ButtonText, colour);
    w->setPalette(p);
}

// A hover area over a stage of the block diagram: an invisible control that reports the
// pointer entering it.
class THoverArea final : public QWidget {
  public:
    THoverArea(QWidget* parent, const QRect& geometry, std::function<void()> onEnter)
        : QWidget(parent), onEnter_(std::move(onEnter)) {
        setGeometry(geometry);
        setAttribute(Qt::WA_NoSystemBackground);
        // Without tracking, Qt sends moves only while a button is held, and mouseMoveEvent could
        // not notice a pointer that came back without an enter event.
        setMouseTracking(true);
    }

  public:
    // The choice was made on the panel over the area and the panel has gone: the pointer,
    // still over the area, does not bring it back until it has left the area.
    void Disarm() { armed_ = false; }

  protected:
    void enterEvent(QEnterEvent* event) override {
        // Set before the callback, so the moves that follow this enter do not call it again.
        entered_ = true;
        if (onEnter_ && armed_) onEnter_();
        QWidget::enterEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // A move that arrives without an enter (the pointer came back from a panel shown over
        // the area, which has since been hidden).
        if (onEnter_ && armed_ && !entered_) onEnter_();
        entered_ = true;
        QWidget::mouseMoveEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        entered_ = false;
        // Leaving ends a Disarm: the next entry shows the panel again.
        armed_ = true;
        QWidget::leaveEvent(event);
    }

  private:
    std::function<void()> onEnter_;
    bool entered_ = false;
    bool armed_ = true;
};

// The locale's time format with seconds, without a time-zone name.
QString TimeOfDayText(const QTime& time) {
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // In Qt's time formats t stands for the time zone; what is left may end in a blank, hence the
    // trim.
    format.remove(QLatin1Char('t'));
    format = format.trimmed();
    // A locale format without seconds is replaced, since the clock is updated once a second.
    if (!format.contains(QLatin1Char('s'))) format = QStringLiteral("HH:mm:ss");
    return QLocale::system().toString(time, format);
}

}  // namespace

void SplitDongleStatus(const std::string& text, std::string& msg1, std::string& msg2) {
    const std::size_t brd = text.find("Brd");
    // Without a board part, or with nothing in front of it, the whole text goes to the first line.
    // The test for 0 also keeps brd - 1 below from wrapping around. "Fw 1.2 Brd 3.4" has its "Brd"
    // at index 7 and splits into "Fw 1.2" and "Brd 3.4".
    if (brd == std::string::npos || brd == 0) {
        msg1 = text;
        msg2.clear();
        return;
    }
    // Cut at the character before "Brd" (the space between firmware and board identity).
    msg1 = text.substr(0, brd - 1);
    msg2 = text.substr(brd);
}

TMainForm::TMainForm(const TMainFormLinks& links, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint),
      links_(links),
      cpuLoad_(links.CpuTimes) {
    setWindowTitle(Caption);
    setFixedSize(ClientWidth, ClientHeight);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    setAutoFillBackground(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The order matters: the callbacks made in CreatePanels use labels and menu items of the first
    // two steps, and ConnectHandlers dereferences the widgets and actions directly.
    CreateControls();
    CreateMenu();
    CreatePanels();
    ConnectHandlers();
    links_.Main.DongleReadbackPending = true;
    // The callback captures this window, so the destructor has to take it out of the shared state
    // again.
    links_.Main.View.DongleStateChanged = [this] { ShowDongleState(); };
}

TMainForm::~TMainForm() {
    // Cleared first, so that a later change of the dongle state does not call into a destroyed
    // window.
    links_.Main.View.DongleStateChanged = nullptr;
    if (HourTimer != nullptr) HourTimer->SetEnabled(false);
    // The idle tick calls into FreqControls, so its timer stops before they are released.
    if (IdleTimer != nullptr) IdleTimer->stop();
    FreqControls.reset();
    ModeControls.reset();
}

void TMainForm::CreatePanels() {
    // The callbacks let the frequency controls reach the window's labels, menu and neighbours.
    // Hooks is read when a callback runs, not when it is made, so a hook filled in after
    // construction still takes effect.
    TMainFreqLinks f{links_.SDR, links_.FCD, links_.Main, links_.Entry, links_.Span, &Closing};
    f.SetTunedText = [this](const QString& text) {
        if (Hooks.Spectrum != nullptr) Hooks.Spectrum->SetTunedText(text);
    };
    f.SetPllText = [this](const QString& text) { LPLLfreq->setText(text); };
    f.UpdateLockFlag = [this] {
        // FreqControls is created before ModeControls, so the latter can still be null when this
        // is called.
        if (ModeControls) ModeControls->UpdateLockFlagColour();
    };
    f.HideIFGain = [this] { IFGain->hide(); };
    f.Zap = [this] {
        // A Zap hook replaces the shared state's own ZAPClick; the two do not both run.
        if (Hooks.Zap) {
            Hooks.Zap();
        } else {
            links_.Main.ZAPClick();
        }
    };
    f.ReloadSettingsFrom = [this] { ReloadSettClick(); };
    f.SaveSettingsAs = [this] { SaveSettClick(); };
    f.ReloadLastSettings = [this] { ReloadLastSettings(); };
    f.SetCalibrationFrequency = [this](const QString& text) {
        if (Hooks.SetCalibrationFrequency) Hooks.SetCalibrationFrequency(text);
    };
    f.WheelDirChanged = [this](int32_t dir) {
        // setChecked does not emit triggered, the signal the menu handlers listen to, so updating
        // the check marks does not start the wheel handlers again.
        WheelNormal->setChecked(dir == 0);
        WheelReversed->setChecked(dir == 1);
        if (Hooks.WheelDirChanged) Hooks.WheelDirChanged(dir);
    };
    f.SetWheelStepCaption = [this](const QString& text) { WStep->setText(text); };
    f.SetInfoText = [this](const QString& text) {
        if (Hooks.Spectrum != nullptr) Hooks.Spectrum->SetInfoText(text);
    };
    FreqControls = std::make_unique<TMainFreqControls>(this, f);

    TMainModeLinks m{links_.SDR, links_.Main, links_.SW, links_.Span, links_.Entry};
    m.SwitchSquelch = [this](bool on) {
        if (Hooks.SwitchSquelch) Hooks.SwitchSquelch(on);
    };
    m.SetCWPitchCaption = [this](const QString& caption) { CWPitch->setText(caption); };
    m.SetDeEmphChecked = [this](bool checked) { DeEmph->setChecked(checked); };
    ModeControls = std::make_unique<TMainModeControls>(this, m);

    IdleTimer = new QTimer(this);
    IdleTimer->setInterval(IdleIntervalMs);
    connect(IdleTimer, &QTimer::timeout, this, [this] {
        // FormCloseQuery releases FreqControls while this window still exists, hence both tests.
        if (FreqControls && !Closing) FreqControls->ApplicationIdle();
    });
    IdleTimer->start();
}

QLabel* TMainForm::MakeLabel(const QString& text, const QRect& geometry, int pixelSize,
                             bool verdana, Qt::Alignment align) {
    auto* label = new QLabel(text, this);
    QFont f = verdana ? QFont(VerdanaFamily()) : TahomaPx(pixelSize, false);
    // Sizes are in pixels, because the labels sit in fixed rectangles and must not grow with the
    // screen's DPI setting.
    f.setPixelSize(pixelSize);
    label->setFont(f);
    label->setGeometry(geometry);
    label->setAlignment(align);
    SetTextColour(label, StatusColour);
    return label;
}

void TMainForm::CreateControls() {
    // The block diagram and its labels: filters above, gains below the stages.
    constexpr int hwX = 4, hwY = 82;
    HW = new QLabel(this);
    HW->setObjectName("HW");
    HW->setGeometry(hwX, hwY, HwPictureWidth, HwPictureHeight);
    HW->setPixmap(QPixmap::fromImage(DrawHwPicture()));
    HW->setMouseTracking(true);
    // The picture covers part of the window's background. The filter lets eventFilter treat a move
    // over it like a move over the bare window, which hides the gain controls.
    HW->installEventFilter(this);

    // The areas are in the picture's pixels, so hwX shifts them into the window; y is already a
    // window coordinate. For the RF filter the centre is 109, so a label 100 wide starts at 4 +
    // 109 - 50 = 63.
    const auto centredOn = [](const QRect& area, int width, int y, int height) {
        return QRect(hwX + area.center().x() - width / 2, y, width, height);
    };
    const Qt::Alignment centre = Qt::AlignHCenter | Qt::AlignVCenter;
    LRFfilter = MakeLabel("", centredOn(HwRfFilterArea, 100, 68, 14), 11, false, centre);
    LIFfilter = MakeLabel("", centredOn(HwIfFilterArea, 100, 68, 14), 11, false, centre);
    LRFgain = MakeLabel("Gain High", centredOn(HwLnaArea, 84, 146, 14), 11, false, centre);
    LMIXgain = MakeLabel("Gain Low", centredOn(HwMixerArea, 84, 146, 14), 11, false, centre);
    LIFgain = MakeLabel("Gain 15 dB", centredOn(HwIfAmpArea, 84, 146, 14), 11, false, centre);
    for (QLabel* l : {LRFfilter, LIFfilter, LRFgain, LMIXgain, LIFgain})
        SetTextColour(l, LabelColour);

    Msg1 = MakeLabel(DefaultStatusText, QRect(6, 164, 404, 16), 12, true);
    Msg2 = MakeLabel(DefaultStatusText, QRect(6, 180, 404, 16), 12, true);
    LPLLfreq = MakeLabel("PLL freq = ", QRect(6, 199, 250, 16), 12, true);
    TOD = MakeLabel("", QRect(270, 199, 140, 16), 12, true, Qt::AlignRight | Qt::AlignVCenter);

    // Hover areas over the stages, then what they show (above them).
    LNA = new THoverArea(this, HwLnaArea.translated(hwX, hwY), [this] { LNAMouseEnter(); });
    MIXER = new THoverArea(this, HwMixerArea.translated(hwX, hwY), [this] { MIXERMouseEnter(); });
    IFamp = new THoverArea(this, HwIfAmpArea.translated(hwX, hwY), [this] { IFampMouseEnter(); });
    LNA->setObjectName("LNA");
    MIXER->setObjectName("MIXER");
    IFamp->setObjectName("IFamp");

    const auto makeGainPanel = [this](const QRect& area, QRadioButton*& on, QRadioButton*& off) {
        auto* panel = new QWidget(this);
        // The panel is larger than its hover area, by 10 at either side and 2 at top and bottom:
        // 64 x 48 over 44 x 44. A pointer anywhere in the area is therefore inside the panel once
        // it shows.
        panel->setGeometry(area.translated(hwX, hwY).adjusted(-10, -2, 10, 2));
        panel->setAutoFillBackground(true);
        QPalette pp = panel->palette();
        pp.setColor(QPalette::Window, QColor(20, 40, 70));
        panel->setPalette(pp);
        on = new QRadioButton("High", panel);
        off = new QRadioButton("Low", panel);
        for (QRadioButton* b : {on, off}) {
            b->setFont(TahomaPx(11, true));
            // White text and a white dot on a dark indicator.
            QPalette rp = b->palette();
            rp.setColor(QPalette::WindowText, White);
            rp.setColor(QPalette::Text, White);
            rp.setColor(QPalette::Base, QColor(10, 20, 40));
            b->setPalette(rp);
            // A click on a gain button must not take the keyboard focus away from where it was.
            b->setFocusPolicy(Qt::NoFocus);
        }
        on->setGeometry(4, 4, panel->width() - 6, 18);
        off->setGeometry(4, 25, panel->width() - 6, 18);
        // The filter reports the pointer leaving the panel, which hides it.
        panel->installEventFilter(this);
        panel->hide();
        return panel;
    };
    LNApanel = makeGainPanel(HwLnaArea, LNAON, LNAOFF);
    MIXpanel = makeGainPanel(HwMixerArea, MIXON, MIXOFF);
    LNApanel->setObjectName("LNApanel");
    MIXpanel->setObjectName("MIXpanel");

    IFGain = new TMultiSlider(this);
    IFGain->setObjectName("IFGain");
    IFGain->SetAutoSize(false);
    IFGain->SetTickMarks(tmNone);
    IFGain->SetHorizontal(false);
    IFGain->SetInverted(true);
    IFGain->SetPosMin(0.0);
    IFGain->SetPosMax(1.0);
    IFGain->SetPosLeft(0.0);
    IFGain->SetPosRight(1.0);
    IFGain->SetShowCenter(true);
    // The slider runs from 0 to 1 for 0 to 59 dB, so this start position matches the "Gain 15 dB"
    // of the label above.
    IFGain->SetPosCenter(15.0 / 59.0);
    IFGain->SetVisualMinMax(false);
    IFGain->SetFrequency(0.1);
    IFGain->SetColor(SystemColor::Window());
    IFGain->SetRangeColor(QColor(0, 0, 40));
    IFGain->SetRangeColor2(QColor(60, 110, 160));
    IFGain->setGeometry(hwX + HwIfAmpArea.center().x() - 10, 66, 19, 96);
    IFGain->hide();

    // The command panel and the roll button.
    CMDpanel = new QWidget(this);
    CMDpanel->setObjectName("CMDpanel");
    CMDpanel->setGeometry(416, 128, 310, 56);
    StartStop = new TAdBeverButton(CMDpanel);
    StartStop->setObjectName("StartStop");
    StartStop->setGeometry(10, 8, 80, 30);
    StartStop->SetCaption("Start");
    StartStop->SetColor(WinColor(StartButtonColour()));
    const auto commandButton = [this](QWidget* parent, const QString& caption, int x, int y) {
        auto* b = new TAdButt(parent);
        b->SetSize(TAdButtSize::Medium);
        b->SetCaption(caption);
        b->SetDown(false);
        b->SetFontColorOFF(White);
        b->move(x, y);
        return b;
    };
    ShowSpectrum = commandButton(CMDpanel, "Hide SP", 100, 12);
    Advanced = commandButton(CMDpanel, "Advanced", 168, 12);
    Settings = commandButton(CMDpanel, "Settings", 236, 12);
    ShowSpectrum->setObjectName("ShowSpectrum");
    Advanced->setObjectName("Advanced");
    Settings->setObjectName("Settings");
    BOrbitron = new TAdBeverButton(CMDpanel);
    BOrbitron->SetCaption("Orbitron");
    BOrbitron->setGeometry(100, 38, 63, 16);
    BOrbitron->hide();
    BWxTrack = new TAdBeverButton(CMDpanel);
    BWxTrack->SetCaption("WxTrack");
    BWxTrack->setGeometry(168, 38, 63, 16);
    BWxTrack->hide();
    // A child of the window and not of CMDpanel: RollClick moves this button by itself, and
    // SettingsClick hides the two separately.
    Roll = commandButton(this, "Roll Dn", 652, 190);
    Roll->setObjectName("Roll");

    HourTimer = new TThreadedTimer(this, links_.HourClock);
    HourTimer->SetInterval(1000);
    // Stays off until FormShow has finished its start-up work.
    HourTimer->SetEnabled(false);
}

void TMainForm::CreateMenu() {
    SettingsPopUp = new QMenu(this);
    SettingsPopUp->setObjectName("SettingsPopUp");
    const auto item = [this](const char* name, const QString& caption) {
        QAction* a = SettingsPopUp->addAction(caption);
        a->setObjectName(name);
        return a;
    };
    SelCardPup = item("SelCardPup", "Select Output Sound Card...");
    SaveSett = item("SaveSett", "Save Setting as...");
    ReloadSett = item("ReloadSett", "Reload Settings from...");
    ResetSettings = item("ResetSettings", "Reset to default settings");
    ChanSkew = item("ChanSkew", "Channel Skew Calibration...");
    SettingsPopUp->addSeparator();
    CWPitch = item("CWPitch", "Specify CW Pitch (now 600 Hz)...");
    SettingsPopUp->addSeparator();
    WheelNormal = item("WheelNormal", "Mouse Wheel Normal");
    WheelReversed = item("WheelReversed", "Mouse Wheel Reversed");
    // Actions in a group are exclusive by default, so checking one wheel direction clears the
    // other.
    auto* wheel = new QActionGroup(SettingsPopUp);
    for (QAction* a : {WheelNormal, WheelReversed}) {
        a->setCheckable(true);
        wheel->addAction(a);
    }
    WheelNormal->setChecked(true);
    // The step in this caption is a first value; RefreshWheelStepCaptions rewrites it after each
    // load.
    WStep = item("WStep", "Mouse wheel step (now 1000 Hz)...");
    SettingsPopUp->addSeparator();
    DeEmph = item("DeEmph", "Apply FM de-emphasis");
    DeEmph->setCheckable(true);
    SettingsPopUp->addSeparator();
    AlignTokHz = item("AlignTokHz", "Align to nearest kHz");
    AlignTokHz->setCheckable(true);
    SettingsPopUp->addSeparator();
    About = item("About", "About Trevix+ ...");
}

void TMainForm::ConnectHandlers() {
    // clicked reports a user's click and not a setChecked from the program, so showing a gain does
    // not set it again.
    connect(LNAON, &QRadioButton::clicked, this, [this] { LNAONClick(); });
    connect(LNAOFF, &QRadioButton::clicked, this, [this] { LNAOFFClick(); });
    connect(MIXON, &QRadioButton::clicked, this, [this] { MIXONClick(); });
    connect(MIXOFF, &QRadioButton::clicked, this, [this] { MIXOFFClick(); });
    IFGain->OnChange = [this](QObject*) { IFGainChange(); };
    StartStop->OnMouseDown = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        StartStopMouseDown();
    };
    StartStop->OnMouseUp = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        StartStopMouseUp();
    };
    StartStop->OnClick = [this](QObject*) { StartStopClick(); };
    ShowSpectrum->OnClick = [this](QObject*) { ShowSpectrumClick(); };
    Advanced->OnClick = [this](QObject*) { AdvancedClick(); };
    Settings->OnClick = [this](QObject*) { SettingsClick(); };
    Roll->OnClick = [this](QObject*) { RollClick(); };
    HourTimer->SetOnTimer([this](QObject*) { HourTimerTimer(); });

    // The hooks are tested each time the menu opens, so one set after construction enables its
    // item.
    connect(SettingsPopUp, &QMenu::aboutToShow, this, [this] {
        // Items whose windows are not part of this build are shown disabled.
        SelCardPup->setEnabled(bool(Hooks.SelCardClick));
        ChanSkew->setEnabled(bool(Hooks.ChanSkewClick));
        About->setEnabled(bool(Hooks.AboutClick));
    });
    // popup() returns at once, so what SettingsClick hid is brought back here, when the menu goes,
    // with or without a choice. Clearing MenuOpen lets Settings and Roll work again.
    connect(SettingsPopUp, &QMenu::aboutToHide, this, [this] {
        Roll->show();
        CMDpanel->show();
        MenuOpen = false;
    });
    const auto call = [](const std::function<void()>& f) {
        if (f) f();
    };
    connect(SelCardPup, &QAction::triggered, this, [this, call] { call(Hooks.SelCardClick); });
    connect(SaveSett, &QAction::triggered, this, [this] { SaveSettClick(); });
    connect(ReloadSett, &QAction::triggered, this, [this] { ReloadSettClick(); });
    connect(ResetSettings, &QAction::triggered, this, [this] { ResetSettingsClick(); });
    connect(ChanSkew, &QAction::triggered, this, [this, call] { call(Hooks.ChanSkewClick); });
    connect(CWPitch, &QAction::triggered, this, [this] {
        if (ModeControls) ModeControls->CWPitchClick();
    });
    connect(WheelNormal, &QAction::triggered, this, [this] { WheelNormalClick(); });
    connect(WheelReversed, &QAction::triggered, this, [this] { WheelReversedClick(); });
    connect(WStep, &QAction::triggered, this, [this] {
        if (FreqControls) FreqControls->WStepClick();
    });
    connect(DeEmph, &QAction::triggered, this, [this] { DeEmphClick(); });
    connect(AlignTokHz, &QAction::triggered, this, [this] { AlignTokHzClick(); });
    connect(About, &QAction::triggered, this, [this] { AboutClick(); });
}

// --- start-up ---------------------------------------------------------------------------------

QPoint TMainForm::HomePosition(int frameHeight) const {
    // Puts the frame's lower edge on the lower edge of the usable screen area, at its left. On the
    // fallback area of 1024 x 768, a frame 250 high goes to (0, 518).
    const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const QRect area = s != nullptr ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    return QPoint(area.left(), area.top() + area.height() - frameHeight);
}

void TMainForm::PlaceAtHome() {
    // The difference is the height of the title bar and borders. It is 0 while the window has no
    // frame yet, which is why showEvent places the window a second time.
    const int frameExtra = frameGeometry().height() - geometry().height();
    move(HomePosition(height() + std::max(0, frameExtra)));
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Done for the first show only, so hiding and showing the window later leaves it where the
    // user put it.
    if (!placed_) {
        placed_ = true;
        PlaceAtHome();
        // A window manager adds its frame once the window is mapped: placed again then, unless
        // the user has moved or rolled it meanwhile.
        QTimer::singleShot(300, this, [this, placedAt = pos()] {
            if (!Rolled && pos() == placedAt) PlaceAtHome();
        });
    }
    if (!Shown) {
        // Set before the call: FormShow can run a modal event loop, and a show event arriving in
        // it must not start the sequence again.
        Shown = true;
        FormShow();
    }
}

// Start-up in a fixed order: the device is opened first, then the settings are loaded, then the
// loaded frequency goes to the dongle, and after that the controls and the spectrum window follow.
// The refreshes rely on the values the load has put into the shared state.
void TMainForm::FormShow() {
    TMainState& m = links_.Main;
    DetectDongle();
    // Closing has already saved the settings and shut the device; going on would open windows
    // again after that.
    if (Closing) return;
    LoadSettings(MainSettingsName);
    if (Hooks.AfterStartLoad) Hooks.AfterStartLoad();
    // DetectDongle has set this when no dongle answered: the start button goes, and the advanced
    // window opens if there is one.
    if (m.PlaybackOnly) {
        StartStop->hide();
        if (Hooks.AdvancedWindow != nullptr) Hooks.AdvancedWindow->show();
    }
    SetDongleFrequencyChecked();
    m.DongleReadbackPending = true;
    // Both frequencies start out equal, so the loaded one does not look like a step from some
    // earlier tuning.
    m.PrevTunedFreq = links_.SDR.TunedFreq;
    links_.Span.SetBandAround(links_.FCD.PLLfreq);
    RefreshAllControls();
    RefreshDongleState();
    if (Hooks.Spectrum != nullptr) {
        Hooks.Spectrum->show();
        Hooks.Spectrum->FormShow();
    }
    FindSoundDevices();
    // The output card window's modal loop may have run the close meanwhile.
    if (Closing) return;
    // Started last, so no status tick runs during start-up.
    HourTimer->SetEnabled(true);
    m.FreqDisplayDirty = true;
}

void TMainForm::DetectDongle() {
    TFCD& fcd = links_.FCD;
    std::string text;
    // The same string carries the status text through Open and Query, and its two halves go to the
    // two status lines.
    if (fcd.Open(text)) {
        fcd.Query(text);
        std::string msg1, msg2;
        SplitDongleStatus(text, msg1, msg2);
        Msg1->setText(QString::fromStdString(msg1));
        Msg2->setText(QString::fromStdString(msg2));
        return;
    }
    Msg1->setText(DongleNotFoundText);
    Msg2->setText(PlaybackAllowedText);
    // Set before the warning is shown, so whatever runs from then on already sees that there is no
    // dongle.
    links_.Main.PlaybackOnly = true;
    ShowWarning(DongleNotFoundWarning);
}

void TMainForm::SetDongleFrequencyChecked() {
    // Whatever a file held, the dongle is only ever asked for a frequency it tunes.
    links_.FCD.SetDongleFrequency(static_cast<uint32_t>(
        TMainState::ClampToDongleRange(links_.FCD.PLLfreq, links_.FCD.CorrFactor)));
}

void TMainForm::RefreshDongleState() { links_.Main.RefreshDongleState(); }

// Copies the dongle's fields to labels and buttons and sends nothing back. It runs as the
// DongleStateChanged callback set in the constructor.
void TMainForm::ShowDongleState() {
    const TFCD& fcd = links_.FCD;
    SetLNAGainLabel(fcd.LNAGain == 1);
    SetMIXGainLabel(fcd.MixerGain != 0);
    {
        // Signals are blocked while the buttons are set, so showing a state cannot start a new
        // gain command.
        const QSignalBlocker b1(LNAON), b2(LNAOFF), b3(MIXON), b4(MIXOFF);
        LNAON->setChecked(fcd.LNAGain != 0);
        LNAOFF->setChecked(fcd.LNAGain == 0);
        MIXON->setChecked(fcd.MixerGain != 0);
        MIXOFF->setChecked(fcd.MixerGain == 0);
    }
    LRFfilter->setText(QString::fromStdString(RFFilterText(fcd.RFFilter)));
    LIFfilter->setText(QString::fromStdString(IFFilterText(fcd.IFFilter)));
    LIFgain->setText(QString("Gain %1 dB").arg(fcd.IFGain));
}

void TMainForm::SetLNAGainLabel(bool high) {
    LRFgain->setText(high ? "Gain High" : "Gain Low");
    SetTextColour(LRFgain, high ? White : Silver);
}

void TMainForm::SetMIXGainLabel(bool high) {
    LMIXgain->setText(high ? "Gain High" : "Gain Low");
    SetTextColour(LMIXgain, high ? White : Silver);
}

// Brings the controls and the dongle's gains into line with the shared state after a load. It
// sends gain commands as well as drawing, so it is more than a repaint, and the state must be
// filled in first.
void TMainForm::RefreshAllControls() {
    TSDR& sdr = links_.SDR;
    TFCD& fcd = links_.FCD;
    TMainState& m = links_.Main;
    const TSettings& v = links_.Settings.Values;
    TSW* sw = Hooks.Spectrum;

    if (Hooks.ApplyShowSM) Hooks.ApplyShowSM(v.ShowSM);
    const int zoom = links_.SW.ZoomFactor;
    if (sw != nullptr) {
        // A zoom factor the span model does not know, for instance from a settings file, falls
        // back to 1.
        sw->ZoomClick(TSpanModel::IsZoomFactor(zoom) ? zoom : 1);
    } else {
        links_.Span.ZoomClick(zoom);
    }
    {
        // Blocks the slider's Qt signals while the stored gain is shown as a position: 30 dB
        // becomes 30 / 59, about 0.508.
        const QSignalBlocker block(IFGain);
        IFGain->SetPosCenter(fcd.IFGain / 59.0);
    }
    LIFgain->setText(QString("Gain %1 dB").arg(fcd.IFGain));
    fcd.SetLNAGain(fcd.LNAGain);
    fcd.SetMixerGain(fcd.MixerGain);
    fcd.SetIFGain(fcd.IFGain);
    LPLLfreq->setText(QString::fromStdString(PllLabelText(fcd.PLLfreq)));
    m.PllDisplayDirty = true;
    DeEmph->setChecked(sdr.DeEmphasisOn);
    // Running the click handlers sets label and command in one go. They also write the field, so
    // any nonzero gain ends up as exactly 1.
    if (fcd.LNAGain != 0) {
        LNAONClick();
    } else {
        LNAOFFClick();
    }
    if (fcd.MixerGain != 0) {
        MIXONClick();
    } else {
        MIXOFFClick();
    }
    WheelNormal->setChecked(links_.Entry.WheelDir == 0);
    WheelReversed->setChecked(links_.Entry.WheelDir == 1);
    // The mode buttons (and the squelch in FM), the AGC button, the gauges and the blanker and
    // denoiser laws, the CW pitch caption, the de-emphasis check mark.
    if (ModeControls) ModeControls->Refresh(v);
    if (sw != nullptr) {
        TSWState& state = links_.SW;
        sw->Gain->SetPosCenter(state.GainPosCenter);
        sw->Level->SetPosCenter(state.LevelPosCenter);
        sw->Contrast->SetPosCenter(state.ContrastPosCenter);
        sw->Brightness->SetPosCenter(state.BrightnessPosCenter);
        // Called after the positions are in place, so that the handlers work with the loaded
        // values.
        sw->GainChange();
        sw->LevelChange();
        sw->AverageOn = v.AveragedSpectrum;
    }
    links_.Span.UpdatePassbandDisplay();
    if (FreqControls) FreqControls->ShowSelection();
    // Every slot starts from the present PLL frequency, so none keeps a value from before the
    // load.
    for (auto& slot : sdr.ZoomLO) slot = fcd.PLLfreq;
}

// --- gain controls ----------------------------------------------------------------------------

void TMainForm::LNAMouseEnter() {
    // Marks the pointer as away from the background, so its next move over the bare window counts
    // as a return and runs FormMouseEnter. The three stage handlers share this rule.
    overBackground_ = false;
    LNApanel->show();
    // Raised above the hover area, which would otherwise take the clicks meant for the buttons.
    LNApanel->raise();
}

void TMainForm::MIXERMouseEnter() {
    overBackground_ = false;
    MIXpanel->show();
    MIXpanel->raise();
}

void TMainForm::IFampMouseEnter() {
    overBackground_ = false;
    IFGain->show();
    IFGain->raise();
}

void TMainForm::LNApanelMouseLeave() { LNApanel->hide(); }
void TMainForm::MIXpanelMouseLeave() { MIXpanel->hide(); }

// The pointer is back on the background: the gain controls go, the window comes to the front if
// another was active, and the direct-entry box gets the focus through FocusFreqIn.
void TMainForm::FormMouseEnter() {
    overBackground_ = true;
    LNApanel->hide();
    MIXpanel->hide();
    IFGain->hide();
    if (!isActiveWindow()) {
        raise();
        activateWindow();
    }
    if (FreqControls) FreqControls->FocusFreqIn();
}

void TMainForm::enterEvent(QEnterEvent* event) {
    FormMouseEnter();
    QWidget::enterEvent(event);
}

void TMainForm::mouseMoveEvent(QMouseEvent* event) {
    // The flag makes this run once per return to the background and not on every mouse move.
    if (!overBackground_) FormMouseEnter();
    QWidget::mouseMoveEvent(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // Moves over the block diagram go to the label and not to the window, so they are caught here.
    if (watched == HW && event->type() == QEvent::MouseMove && !overBackground_) {
        FormMouseEnter();
    } else if (event->type() == QEvent::Leave) {
        if (watched == LNApanel) LNApanelMouseLeave();
        if (watched == MIXpanel) MIXpanelMouseLeave();
    }
    // The events are watched, not consumed: the label and panels still get them.
    return QWidget::eventFilter(watched, event);
}

void TMainForm::LNAONClick() {
    // Must come before the panel is hidden: hiding it puts the pointer back on the hover area,
    // which would show the panel again at once. The other three gain handlers follow the same
    // order.
    DisarmHoverAreas();
    links_.FCD.LNAGain = 1;
    LNApanel->hide();
    MIXpanel->hide();
    SetLNAGainLabel(true);
    // The field is set above and the command goes out last, when label and state already agree.
    links_.FCD.SetLNAGain(1);
}

void TMainForm::LNAOFFClick() {
    DisarmHoverAreas();
    links_.FCD.LNAGain = 0;
    LNApanel->hide();
    MIXpanel->hide();
    SetLNAGainLabel(false);
    links_.FCD.SetLNAGain(0);
}

void TMainForm::MIXONClick() {
    DisarmHoverAreas();
    links_.FCD.MixerGain = 1;
    LNApanel->hide();
    MIXpanel->hide();
    SetMIXGainLabel(true);
    links_.FCD.SetMixerGain(1);
}

void TMainForm::MIXOFFClick() {
    DisarmHoverAreas();
    links_.FCD.MixerGain = 0;
    LNApanel->hide();
    MIXpanel->hide();
    SetMIXGainLabel(false);
    links_.FCD.SetMixerGain(0);
}

void TMainForm::DisarmHoverAreas() {
    // Just the area under the pointer is disarmed, because a leave event is what arms it again. An
    // area disarmed with the pointer elsewhere would ignore its next visit. The cast holds because
    // CreateControls makes all three as THoverArea.
    for (QWidget* area : {LNA, MIXER, IFamp})
        if (area != nullptr && area->rect().contains(area->mapFromGlobal(QCursor::pos())))
            static_cast<THoverArea*>(area)->Disarm();
}

void TMainForm::IFGainChange() {
    // Rounds the position to whole dB: 0.5 x 59 + 0.5 is 30, so the middle of the slider means 30
    // dB.
    const double gain = std::trunc(IFGain->PosCenter() * 59.0 + 0.5);
    // The clamp keeps the value within 0 to 59 before it is narrowed to a uint8_t.
    const int ifGain = static_cast<int>(std::clamp(gain, 0.0, 59.0));
    links_.FCD.IFGain = static_cast<uint8_t>(ifGain);
    LIFgain->setText(QString("Gain %1 dB").arg(ifGain));
    links_.FCD.SetIFGain(ifGain);
}

// --- command buttons --------------------------------------------------------------------------

void TMainForm::StartStopMouseDown() { StartStop->SetDown(true); }
void TMainForm::StartStopMouseUp() { StartStop->SetDown(false); }

void TMainForm::ShowSpectrumClick() {
    // KeyBusy is set while a key is being handled; the command buttons then do nothing, so two
    // actions do not overlap.
    if (links_.Main.KeyBusy || Hooks.Spectrum == nullptr) return;
    if (Hooks.Spectrum->isVisible()) {
        Hooks.Spectrum->hide();
        // The caption names what the next click will do, not the present state.
        ShowSpectrum->SetCaption("Show SP");
    } else {
        Hooks.Spectrum->show();
        ShowSpectrum->SetCaption("Hide SP");
    }
}

void TMainForm::AdvancedClick() {
    if (links_.Main.KeyBusy || Hooks.AdvancedWindow == nullptr) return;
    Hooks.AdvancedWindow->setVisible(!Hooks.AdvancedWindow->isVisible());
}

void TMainForm::SettingsClick() {
    if (links_.Main.KeyBusy || MenuOpen) return;
    // Set before the menu opens, so a second click, or Roll, does nothing until aboutToHide clears
    // it.
    MenuOpen = true;
    CMDpanel->hide();
    Roll->hide();
    SettingsPopUp->popup(frameGeometry().topLeft() + QPoint(MenuOffsetX, MenuOffsetY));
}

void TMainForm::RollClick() {
    if (links_.Main.KeyBusy || MenuOpen) return;
    if (Rolled) {
        Rolled = false;
        setFixedSize(ClientWidth, RolledFrom.height());
        move(RolledFrom.topLeft());
        // The same place CreateControls gave the button; change the two together.
        Roll->move(652, 190);
        Roll->SetCaption("Roll Dn");
    } else {
        Rolled = true;
        // pos() includes the frame and size() does not, which is just what move() and
        // setFixedSize() take when the window unrolls.
        RolledFrom = QRect(pos(), size());
        const int frameExtra = std::max(0, frameGeometry().height() - geometry().height());
        setFixedSize(ClientWidth, RolledHeight);
        // The rolled strip goes to the lower left corner of the screen, with the frame's height
        // added so its title bar does not push it past the edge.
        move(HomePosition(RolledHeight + frameExtra));
        // The button stays within the strip, over the right end of the audio controls.
        Roll->move(652, RolledHeight - 23);
        Roll->raise();
        Roll->SetCaption("Roll Up");
    }
}

void TMainForm::AboutClick() {
    if (Hooks.AboutClick) Hooks.AboutClick();
}

// --- settings menu ----------------------------------------------------------------------------

void TMainForm::DeEmphClick() {
    if (ModeControls) ModeControls->DeEmphClick();
}

void TMainForm::AlignTokHzClick() {
    // Qt has already flipped the check mark when triggered arrives, so isChecked() is the new
    // setting.
    if (FreqControls) FreqControls->AlignTokHzClick(AlignTokHz->isChecked());
}

void TMainForm::WheelNormalClick() {
    if (FreqControls) FreqControls->WheelNormalClick();
}

void TMainForm::WheelReversedClick() {
    if (FreqControls) FreqControls->WheelReversedClick();
}

// Shows the step in both places that name it, the menu item and the spectrum window's information
// line.
void TMainForm::RefreshWheelStepCaptions() {
    const int32_t step = links_.Entry.WheelStep;
    WStep->setText(QString::fromStdString(WheelStepMenuCaption(step)));
    if (Hooks.Spectrum != nullptr)
        Hooks.Spectrum->SetInfoText(QString::fromStdString(WheelStepInfoText(step)));
}

void TMainForm::SaveSettClick() {
    // With a dialog already open, a second request does nothing.
    if (SaveSettingsDialog != nullptr) return;
    SaveSettingsDialog = new QFileDialog(this, "Save Setting as...",
                                         QString::fromStdString(links_.Settings.ProgramFolder()),
                                         "INI files (*.ini)");
    SaveSettingsDialog->setObjectName("SaveSettingsDialog");
    SaveSettingsDialog->setOption(QFileDialog::DontUseNativeDialog);
    SaveSettingsDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveSettingsDialog->setDefaultSuffix("ini");
    SaveSettingsDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(SaveSettingsDialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        SaveSettings(SaveNameFromDialogPath(path.toStdString()));
    });
    // open() returns at once and leaves the event loop running; the saving happens in the
    // fileSelected handler, which a cancelled dialog does not reach.
    SaveSettingsDialog->open();
}

void TMainForm::ReloadSettClick() {
    if (LoadSettingsDialog != nullptr) return;
    LoadSettingsDialog = new QFileDialog(this, "Reload Settings from...",
                                         QString::fromStdString(links_.Settings.ProgramFolder()),
                                         "INI files (*.ini)");
    LoadSettingsDialog->setObjectName("LoadSettingsDialog");
    LoadSettingsDialog->setOption(QFileDialog::DontUseNativeDialog);
    LoadSettingsDialog->setAcceptMode(QFileDialog::AcceptOpen);
    LoadSettingsDialog->setFileMode(QFileDialog::ExistingFile);
    LoadSettingsDialog->setDefaultSuffix("ini");
    LoadSettingsDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(LoadSettingsDialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        // Loading fills the shared state, and the refresh that must follow brings dongle and
        // controls up to it.
        LoadSettings(LoadNameFromDialogPath(path.toStdString()));
        AfterLoadRefresh();
    });
    LoadSettingsDialog->open();
}

void TMainForm::ResetSettingsClick() {
    if (ResetConfirmBox != nullptr) return;
    ResetConfirmBox = new QMessageBox(QMessageBox::Question, MessageBoxCaption(), ResetConfirmText,
                                      QMessageBox::Yes | QMessageBox::No, this);
    ResetConfirmBox->setObjectName("ResetConfirmBox");
    ResetConfirmBox->setWindowModality(Qt::ApplicationModal);
    ResetConfirmBox->setAttribute(Qt::WA_DeleteOnClose);
    connect(ResetConfirmBox, &QMessageBox::finished, this, [this](int result) {
        // Cleared first, so the question can be asked again after either answer.
        ResetConfirmBox = nullptr;
        // FormClose closes the open windows, this box among them, and that also ends up here; a
        // closing program must not reset its settings.
        if (result != QMessageBox::Yes || Closing) return;
        links_.Settings.ResetSettings(frameGeometry().top());
        LoadSettings(MainSettingsName);
        AfterLoadRefresh(true);
    });
    ResetConfirmBox->open();
}

QString TMainForm::MessageBoxCaption() { return QStringLiteral("Trevix+"); }

// Copies a settings file into the shared state, the spectrum window and a few controls. It sends
// no frequency or gain command to the dongle itself; callers follow it with AfterLoadRefresh, or
// with FormShow's own steps.
void TMainForm::LoadSettings(const std::string& name) {
    TSettingsStore& store = links_.Settings;
    const TSettingsFileKind kind = store.LoadSettings(name, frameGeometry().top());
    const TSettings& v = store.Values;
    // Frozen (an I/Q recording runs or a file plays): the dongle stays on its band and the
    // tuned frequency in it; the file's other settings apply.
    const bool frozen = links_.FCD.LoFrozen;
    // Both values are kept before the Apply calls, which may overwrite them, and put back below
    // when the band is frozen.
    const int32_t pll = links_.FCD.PLLfreq;
    const double tuned = links_.SDR.TunedFreq;
    ApplyFrequencyEntrySettings(v, links_.Entry);
    ApplyDongleSettings(v, kind, links_.FCD);
    ApplySdrSettings(v, kind, links_.SDR);
    if (frozen) {
        links_.FCD.PLLfreq = pll;
        links_.SDR.TunedFreq = tuned;
    }
    ApplySpectrumSettings(v, links_.SW);
    if (Hooks.Spectrum != nullptr) {
        Hooks.Spectrum->move(v.WinLeft, v.WinTop);
        Hooks.Spectrum->resize(v.WinWidth, v.WinHeight);
        Hooks.Spectrum->WF1Speed->SetPosition(v.WF1Speed);
    }
    ApplyPassbandSettings(v, links_.Span);
    AlignTokHz->setChecked(v.AlignTokHz);
    ApplyMainSharedSettings(v, links_.Main);
    SetAvgSpecOffset(static_cast<float>(AvgSpecOffsetFromIndex(v.AvgSpecOffsIdx)));
    if (Hooks.ApplyAdvancedSettings) Hooks.ApplyAdvancedSettings(v);
    RefreshWheelStepCaptions();
}

// The counterpart of LoadSettings: gathers the present state into the store's values and writes
// them under the given name. The values are changed in place, so a setting that no step here
// captures, such as the window's place when there is no spectrum window, keeps what it last held.
bool TMainForm::SaveSettings(const std::string& name) {
    TSettings& v = links_.Settings.Values;
    CaptureDongleSettings(v, links_.FCD);
    CaptureSdrSettings(v, links_.SDR);
    CaptureSpectrumSettings(v, links_.SW);
    CapturePassbandSettings(v, links_.Span);
    CaptureMainSharedSettings(v, links_.Main);
    CaptureFrequencyEntrySettings(v, links_.Entry);
    if (Hooks.Spectrum != nullptr) {
        const TSW& sw = *Hooks.Spectrum;
        v.WinLeft = sw.pos().x();
        v.WinTop = sw.pos().y();
        v.WinWidth = sw.width();
        v.WinHeight = sw.height();
        v.AveragedSpectrum = sw.AverageOn;
    }
    if (Hooks.CaptureAdvancedSettings) Hooks.CaptureAdvancedSettings(v);
    if (ModeControls) ModeControls->Capture(v);
    return links_.Settings.SaveSettings(name);
}

void TMainForm::ReloadLastSettings() {
    // Reads the file of the last load again, which drops changes made since.
    LoadSettings(links_.Settings.LastLoadName());
    AfterLoadRefresh();
}

void TMainForm::AfterLoadRefresh(bool reset) {
    TMainState& m = links_.Main;
    // While the band is frozen the dongle is left alone, in line with the frequency LoadSettings
    // put back.
    if (!links_.FCD.LoFrozen) SetDongleFrequencyChecked();
    m.PrevTunedFreq = links_.SDR.TunedFreq;
    links_.Span.SetBandAround(links_.FCD.PLLfreq);
    m.DongleReadbackPending = true;
    // RefreshAllControls sends the stored gains to the dongle, so the order decides whether the
    // dongle state is refreshed before that, as after a reset, or after it, as in an ordinary
    // load.
    if (reset) {
        RefreshDongleState();
        RefreshAllControls();
    } else {
        RefreshAllControls();
        RefreshDongleState();
    }
    FindSoundDevices();
    m.FreqDisplayDirty = true;
}

// --- status timer -----------------------------------------------------------------------------

void TMainForm::HourTimerTimer() {
    // A tick already on its way when the timer was stopped must not touch a window that is
    // closing.
    if (Closing) return;
    TOD->setText(TimeOfDayText(QTime::currentTime()));
    // Draws the time at once and does not wait for the next paint event.
    TOD->repaint();
    int systemLoad = 0, processLoad = 0;
    // The first successful reading has nothing to compare with and fails, so the load appears from
    // the second tick on. With no source of CPU times the hook is not called at all.
    if (cpuLoad_.MeasureCpuLoad(systemLoad, processLoad)) {
        // The decimator lives for the whole program: between runs it holds the last run's
        // ratio, which is what the label keeps showing.
        lastRatio_ = CurrentRatio();
        if (Hooks.ShowCpuLoad)
            Hooks.ShowCpuLoad(CpuLoadText(processLoad), DownRatioText(lastRatio_));
    }
}

// --- closing ----------------------------------------------------------------------------------

void TMainForm::closeEvent(QCloseEvent* event) {
    // The closing sequence has already run: a further request sounds a beep and is accepted
    // without a second save or stop.
    if (Closed) {
        if (Hooks.Beep) {
            Hooks.Beep();
        } else {
            QApplication::beep();
        }
        event->accept();
        return;
    }
    // The query saves the settings while the spectrum window is still open, so its place and size
    // can be read; FormClose then takes things down.
    FormCloseQuery();
    FormClose();
    event->accept();
}

void TMainForm::FormCloseQuery() {
    // Set before anything else, because the timer handlers and the later steps of FormShow test
    // it.
    Closing = true;
    // Nothing may call into the program from now on: the timers, the keyboard filter, the
    // tracker links.
    HourTimer->SetEnabled(false);
    if (Hooks.Spectrum != nullptr && Hooks.Spectrum->SW1Timer != nullptr)
        Hooks.Spectrum->SW1Timer->SetEnabled(false);
    IdleTimer->stop();
    // The keyboard filter goes with the frequency controls (their state is in TFrequencyEntry,
    // which the save reads).
    FreqControls.reset();
    if (Hooks.Disconnect) Hooks.Disconnect();
    SaveSettings(MainSettingsName);
}

void TMainForm::FinishRecordings() {
    TSWState& sw = links_.SW;
    // The run has stopped: no thread writes the files any more. The I/Q file gets its sizes
    // and stop time, the MP3 file (whose encoder stream the stopped run has flushed) is closed.
    if (sw.IQRecState != TRecordControl::Off && links_.Files != nullptr) {
        links_.Files->CloseIQRecording();
        sw.IQRecState = TRecordControl::Off;
        links_.FCD.LoFrozen = false;
    }
    if (links_.MP3Writer != nullptr && links_.MP3Writer->WriterOpen()) {
        links_.MP3Writer->CloseWriter("");
    }
    sw.MP3RecState = TRecordControl::Off;
}

void TMainForm::FormClose() {
    // Closed is set before the work starts, so a close request that arrives while the other
    // windows go down does not run the sequence twice.
    if (Closed) return;
    Closed = true;
    Closing = true;
    HourTimer->SetEnabled(false);
    // Stop, not StartStopClick: a key being handled (KeyBusy) must not keep the run alive.
    StopReceiver();
    // Stopping changes the receiver's caption and colour, which the button does not follow by
    // itself.
    RefreshStartStopLook();
    FinishRecordings();
    if (Hooks.CloseTracking) Hooks.CloseTracking();
    if (Hooks.Spectrum != nullptr) Hooks.Spectrum->close();
    if (Hooks.AdvancedWindow != nullptr) Hooks.AdvancedWindow->close();
    SettingsPopUp->close();
    // Every other window goes too: a modal dialog open now (the output card window at start-up,
    // a file dialog) would otherwise keep its own event loop, and with it the program, running.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible()) window->close();
    // Every other window goes too: a modal dialog open now (the output card window at start-up,
    // a file dialog) would otherwise keep its own event loop, and with it the program, running.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible()) window->close();
    // Closed after the receiver has stopped, so no run is left that still needs the device; Quit
    // comes last for the same reason.
    links_.FCD.Close();
    if (Hooks.Quit) Hooks.Quit();
}

// --- the receiver ------------------------------------------------------------------------------

void TMainForm::StartStopClick() {
    links_.Receiver.StartStopClick();
    // The receiver decides whether the click started or stopped a run, so the button's look is
    // taken from it afterwards and not guessed here.
    RefreshStartStopLook();
}

void TMainForm::RefreshStartStopLook() {
    const TReceiver& r = links_.Receiver;
    StartStop->SetCaption(QString::fromStdString(r.StartStopCaption));
    StartStop->SetColor(WinColor(r.StartStopColour));
}

void TMainForm::FindSoundDevices() {
    TReceiver& r = links_.Receiver;
    // A receiver without a sound system has nothing to search, and no warning is shown.
    if (!r.HasSound()) return;
    // Without a dongle the search is told that this is playback only. The hook lets the search ask
    // for an output card; it can open a modal window, so callers must expect events to be handled
    // meanwhile.
    if (!r.Sound().FindSoundDevices(links_.Main.PlaybackOnly, Hooks.SelectOutputCard)) {
        // After the fatal "not found" message this is dropped by the sink.
        ShowWarning(SoundDevicesMissingWarning);
    }
}

void TMainForm::StopReceiver() { links_.Receiver.Stop(); }

double TMainForm::CurrentRatio() const { return links_.Receiver.Decimator.CurrentRatio(); }

void TMainForm::SetAvgSpecOffset(float db) { links_.Receiver.AvgSpecOffset = db; }

uint32_t TMainForm::StartButtonColour() { return TReceiver::StartColour; }
