/*
 * Builds the digits, separators, hints and entry box on the main window and turns mouse, wheel and
 * key input on them into tuning. The application-wide event filter sorts keys and wheel events,
 * TFrequencyEntry works out whether a gesture means a new frequency, and Tune carries that result
 * out on the shared SDR and main state. Nothing redraws the digits at that moment: ApplicationIdle
 * does so later, when it finds the dirty flags set. The digit highlight and the hints follow the
 * entry's hover state instead, so handlers that alter that state call ShowSelection themselves.
 */
#include "app/MainFreqControls.h"

#include <QApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QWheelEvent>

#include "app/MainState.h"
#include "controls/DRLabel.h"
#include "controls/Fonts.h"
#include "controls/SevenSegDisp.h"
#include "display/SpanModel.h"
#include "dongle/Fcdstuff.h"
#include "dsp/Sdr.h"

namespace {

const QColor NormalColour{QRgb(DigitNormalColour)};
const QColor SelectedColour{QRgb(DigitSelectedColour)};
const QColor DigitOffColour(24, 28, 34);
const QColor Black(0, 0, 0);
const QColor Yellow(255, 255, 0);
const QColor Silver(192, 192, 192);

// The parent owns the label, so callers keep plain pointers and do not delete them.
QLabel* MakeLabel(QWidget* parent, const QString& text, const QFont& font, QColor colour,
                  const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    label->setGeometry(geometry);
    return label;
}

// Any button other than left and right counts as Middle, including the extra side buttons of a
// mouse.
TDigitButton DigitButton(Qt::MouseButton button) {
    if (button == Qt::LeftButton) return TDigitButton::Left;
    if (button == Qt::RightButton) return TDigitButton::Right;
    return TDigitButton::Middle;
}

// The character a key press stands for in the main window and in FreqIn, as the design's
// character messages see it: Enter '\r', Backspace '\b', Escape 27, a printable character
// itself; 0 for keys that are no character (arrows, function keys, Tab, modifiers), which the
// main window and the box handle as keys.
char KeyCharacter(const QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return '\r';
        case Qt::Key_Backspace:
            return '\b';
        case Qt::Key_Escape:
            return 27;
        // Tab carries the text "\t", so without this case it would be returned below as a
        // character and FormKeyPress would consume it instead of leaving it to the focus handling.
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return 0;
        default:
            break;
    }
    const QString text = event->text();
    // Keys without text, and input that yields several characters at once, count as no character.
    if (text.size() != 1) return 0;
    const QChar c = text.at(0);
    if (c.unicode() > 0x7F) return '?';  // a character all the same, handled by no key
    return static_cast<char>(c.unicode());
}

}  // namespace

// The QObject gets no parent, so the form does not delete this object; form_ is a QPointer and
// turns null if the form dies first. The order matters: ConnectHandlers and ShowSelection
// dereference the controls, and the filter uses FreqIn, so it is installed last.
TMainFreqControls::TMainFreqControls(QWidget* form, const TMainFreqLinks& links)
    : QObject(nullptr), form_(form), links_(links) {
    CreateControls(form);
    ConnectHandlers();
    ShowSelection();
    // Makes the first ApplicationIdle draw the digits, which have been given no value so far.
    links_.Main.FreqDisplayDirty = true;
    qApp->installEventFilter(this);
}

TMainFreqControls::~TMainFreqControls() {
    qApp->removeEventFilter(this);
    // With the form gone its digits are gone too, and the pointers in D must not be touched. If
    // the form is still there, the digits outlive this object, and their handlers, which capture
    // this, have to be cut off.
    if (form_.isNull()) return;
    for (TSevenSegDisp* digit : D) {
        digit->OnMouseEnter = nullptr;
        digit->OnMouseLeave = nullptr;
        digit->OnMouseDown = nullptr;
    }
}

// Lays the row out from left to right with x as the running edge. D9 starts at 8, Point2 at 40, D8
// to D6 at 52, 84 and 116, Point1 at 148, D5 to D3 at 160, 192 and 224, DRLabel2 at 256, D2 to D0
// at 268, 292 and 316, which leaves x at 340 for the unit. A changed width or gap moves everything
// to its right.
void TMainFreqControls::CreateControls(QWidget* form) {
    const QFont separatorFont = TahomaPx(28, true);
    int x = DigitsLeft;
    auto addDigit = [&](int weight) {
        auto* d = new TSevenSegDisp(form);
        d->setObjectName(QString("D%1").arg(weight));
        const bool large = weight >= 3;
        const int w = large ? LargeDigitWidth : SmallDigitWidth;
        const int h = large ? LargeDigitHeight : SmallDigitHeight;
        // Placed from the bottom edge, 48, so both sizes share a baseline: large digits have their
        // top at 48 - 44 = 4, small ones at 48 - 32 = 16.
        d->setGeometry(x, DigitsBottom - h, w, h);
        d->SetColor(NormalColour);
        d->SetOffColor(DigitOffColour);
        d->SetBackColor(Black);
        d->setCursor(Qt::PointingHandCursor);
        D[weight] = d;
        x += w + DigitGap;
    };
    auto addSeparator = [&](const char* name) {
        auto* label = MakeLabel(form, ",", separatorFont, NormalColour,
                                QRect(x, DigitsBottom - 30, SeparatorWidth, 36));
        label->setObjectName(name);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        x += SeparatorWidth + DigitGap;
        return label;
    };
    addDigit(9);
    Point2 = addSeparator("Point2");
    for (int w = 8; w >= 6; --w) addDigit(w);
    Point1 = addSeparator("Point1");
    for (int w = 5; w >= 3; --w) addDigit(w);
    DRLabel2 = new TDRLabel(form);
    DRLabel2->setObjectName("DRLabel2");
    DRLabel2->setFont(separatorFont);
    DRLabel2->SetCaption(",");
    DRLabel2->SetFontColor(NormalColour);
    DRLabel2->SetShadowColor(QColor(60, 70, 80));
    DRLabel2->setGeometry(x, DigitsBottom - 32, SeparatorWidth, 40);
    x += SeparatorWidth + DigitGap;
    for (int w = 2; w >= 0; --w) addDigit(w);
    LHz = MakeLabel(form, "Hz", TahomaPx(16, true), NormalColour,
                    QRect(x + 4, DigitsBottom - 20, 30, 20));
    LHz->setObjectName("LHz");

    const QFont hintFont = TahomaPx(11, false);
    LWheel = MakeLabel(form, WheelHintText, hintFont, Silver, QRect(DigitsLeft, 50, 220, 14));
    LWheel->setObjectName("LWheel");
    LSpaceBar = MakeLabel(form, SpaceBarHintText, hintFont, Silver, QRect(232, 50, 184, 14));
    LSpaceBar->setObjectName("LSpaceBar");
    // Hidden explicitly, as children created before the form is shown would otherwise appear
    // together with it.
    LWheel->hide();
    LSpaceBar->hide();

    // The direct-entry box over the digits: yellow bold on black, centred; digits only reach it.
    FreqIn = new QLineEdit(form);
    FreqIn->setObjectName("FreqIn");
    // With x at 340 the box starts at 4 and is 370 wide, so it ends at 374, exactly where the unit
    // label ends (344 + 30).
    FreqIn->setGeometry(DigitsLeft - 4, 2, x + 38 - DigitsLeft, 54);  // digits, commas and unit
    FreqIn->setFont(TahomaPx(26, true));
    FreqIn->setAlignment(Qt::AlignCenter);
    FreqIn->setFrame(true);
    FreqIn->setMaxLength(20);
    FreqIn->setContextMenuPolicy(Qt::NoContextMenu);  // no pasting of other characters
    FreqIn->setDragEnabled(false);
    FreqIn->setAcceptDrops(false);
    {
        QPalette p = FreqIn->palette();
        p.setColor(QPalette::Base, Black);
        p.setColor(QPalette::Text, Yellow);
        p.setColor(QPalette::Highlight, QColor(90, 90, 0));
        p.setColor(QPalette::HighlightedText, Yellow);
        FreqIn->setPalette(p);
    }
    FreqIn->hide();
}

void TMainFreqControls::ConnectHandlers() {
    for (int weight = 0; weight < 10; ++weight) {
        TSevenSegDisp* d = D[weight];
        // The weight is captured by value, as the loop variable is gone by the time a handler
        // runs.
        d->OnMouseEnter = [this, weight](QObject*) { DigitEnter(weight); };
        d->OnMouseLeave = [this, weight](QObject*) { DigitLeave(weight); };
        d->OnMouseDown = [this, weight](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers,
                                        int, int) { DigitMouseDown(weight, button); };
    }
}

// isAncestorOf holds only within one window, so a dialog that has the form as its parent does not
// count. Typing into the wheel-step box therefore triggers no main-window shortcuts.
bool TMainFreqControls::InMainWindow(QObject* object) const {
    if (form_.isNull() || !object->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(object);
    return widget == form_ || form_->isAncestorOf(widget);
}

// Clicks, the wheel, the arrow keys and direct entry all end here. Writing TunedFreq directly
// would bypass the bookkeeping that belongs to a change of frequency.
void TMainFreqControls::Tune(const TTuneRequest& request) {
    CarryOutTuneRequest(request, links_.SDR, links_.Main, links_.Main);
}

// --- digits -------------------------------------------------------------------------------

void TMainFreqControls::ShowSelection() {
    const TFrequencyEntry& entry = links_.Entry;
    for (int weight = 0; weight < 10; ++weight) {
        // At most one digit is highlighted. CurrentDigit alone is not enough, since it counts only
        // while DigitHover is set.
        const bool selected = entry.DigitHover && weight == entry.CurrentDigit;
        D[weight]->SetColor(selected ? SelectedColour : NormalColour);
    }
    LWheel->setVisible(entry.DigitHover);
    LSpaceBar->setVisible(entry.DigitHover);
}

void TMainFreqControls::DigitEnter(int weight) {
    // The entry state has to change before ShowSelection, which reads the highlight from it.
    if (links_.HideIFGain) links_.HideIFGain();
    links_.Entry.DigitEnter(weight);
    ShowSelection();
}

void TMainFreqControls::DigitLeave(int weight) {
    links_.Entry.DigitLeave(weight);
    ShowSelection();
}

void TMainFreqControls::DigitMouseDown(int weight, Qt::MouseButton button) {
    (void)weight;  // the step is that of the digit the mouse entered (DigitStep)
    // An empty result means that the click asks for no change, and nothing is tuned.
    if (const TTuneResult r = links_.Entry.DigitMouseDown(DigitButton(button), links_.SDR.TunedFreq,
                                                          links_.Main.FreqDisplayDirty)) {
        Tune(*r);
    }
}

// An event of 240 and a touchpad's 15 both reach the entry as 120, so each event counts as one
// notch whatever its size. A purely horizontal scroll arrives as 0.
void TMainFreqControls::WheelTune(int delta) {
    // Only the direction counts. A notch is 120; the entry reads the sign as bit 12 of a 16-bit
    // delta, which a large accumulated delta (4096 and more) would turn around.
    delta = delta > 0 ? 120 : delta < 0 ? -120 : 0;
    if (const TTuneResult r =
            links_.Entry.WheelTune(delta, links_.SDR.TunedFreq, links_.Main.FreqDisplayDirty)) {
        Tune(*r);
    }
}

// --- keys ---------------------------------------------------------------------------------

bool TMainFreqControls::KeyboardHook(QKeyEvent* event) {
    TDigitKey key = TDigitKey::Other;
    switch (event->key()) {
        case Qt::Key_Left:
            key = TDigitKey::Left;
            break;
        case Qt::Key_Right:
            key = TDigitKey::Right;
            break;
        case Qt::Key_Up:
            key = TDigitKey::Up;
            break;
        case Qt::Key_Down:
            key = TDigitKey::Down;
            break;
        default:
            break;
    }
    // Releases are passed on as well as presses, told apart by the second argument. The entry
    // fills in tune only if the key asks for a new frequency; the selection is refreshed in either
    // case, because an arrow may have moved it to another digit.
    TTuneResult tune;
    const bool swallowed = links_.Entry.KeyboardHook(key, event->type() == QEvent::KeyPress,
                                                     links_.SDR.TunedFreq, tune);
    if (tune) Tune(*tune);
    ShowSelection();
    return swallowed;
}

// Returns true even for a character without an action, so a focused button or other control in the
// window does not react to it as well.
bool TMainFreqControls::FormKeyPress(QKeyEvent* event) {
    const char c = KeyCharacter(event);
    if (c == 0) return false;  // not a character: the window's own key handling
    TMainState& main = links_.Main;
    // Stays set while the action runs. It is cleared at the single exit below the switch, so a
    // return from inside a case would leave it set.
    main.KeyBusy = true;
    switch (MainKeyAction(c)) {
        case TMainKeyAction::Recentre:
            // Recentres without retuning: the previous frequency is made equal to the current one,
            // so the step between them is zero. Both values must be in place before TuningChanged
            // is called.
            main.PrevTunedFreq = links_.SDR.TunedFreq;
            main.ForceRecentre = true;
            main.TuningChanged();
            break;
        case TMainKeyAction::Zap:
            if (links_.Zap) {
                links_.Zap();
            } else {
                main.ZAPClick();
            }
            break;
        case TMainKeyAction::ReloadSettingsFrom:
            if (links_.ReloadSettingsFrom) links_.ReloadSettingsFrom();
            break;
        case TMainKeyAction::SaveSettingsAs:
            if (links_.SaveSettingsAs) links_.SaveSettingsAs();
            break;
        case TMainKeyAction::ReloadLastSettings:
            if (links_.ReloadLastSettings) links_.ReloadLastSettings();
            break;
        case TMainKeyAction::StartDirectEntry:
            StartDirectEntry();
            break;
        case TMainKeyAction::CopyToCalibration:
            if (links_.SetCalibrationFrequency) {
                links_.SetCalibrationFrequency(
                    QString::fromStdString(PlainDigitsText(links_.SDR.TunedFreq)));
            }
            break;
        case TMainKeyAction::None:
            break;
    }
    main.KeyBusy = false;
    return true;
}

// The text starts out fully selected, so the first character passed to the box replaces the old
// frequency instead of being added to it. The box is raised because it shares its place with the
// digits.
void TMainFreqControls::StartDirectEntry() {
    FreqIn->setText(QString::fromStdString(links_.Entry.StartDirectEntry(links_.SDR.TunedFreq)));
    FreqIn->show();
    FreqIn->raise();
    FreqIn->selectAll();
    FreqIn->setFocus(Qt::OtherFocusReason);
}

void TMainFreqControls::FocusFreqIn() {
    if (FreqIn->isVisible()) FreqIn->setFocus(Qt::OtherFocusReason);
}

bool TMainFreqControls::FreqInKeyPress(QKeyEvent* event) {
    const char c = KeyCharacter(event);
    if (c == 0) return false;  // arrows, Home, End, Delete: the box's own editing
    std::string text = FreqIn->text().toStdString();
    // The entry gets a copy of the text and may edit it; the box itself changes only through the
    // cases below.
    const TFreqInResult r = links_.Entry.FreqInKeyPress(c, text);
    switch (r.Action) {
        case TFreqInAction::PassToEdit:
            return false;
        case TFreqInAction::Discard:
            // Written back only when it differs, since setText moves the cursor to the end and
            // drops the selection.
            if (text != FreqIn->text().toStdString()) FreqIn->setText(QString::fromStdString(text));
            return true;
        case TFreqInAction::Closed:
            // The focus goes back to the form, so the next character is a main-window shortcut
            // again. Closing without a tune request leaves the frequency alone.
            FreqIn->hide();
            if (!form_.isNull()) form_->setFocus(Qt::OtherFocusReason);
            if (r.Tune) Tune(*r.Tune);
            return true;
    }
    return true;
}

bool TMainFreqControls::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        // Only the widgets' deliveries: the window object hands each key on to its widget.
        if (!watched->isWidgetType()) return false;
        // During the close, keys take their normal Qt path and start no action here.
        if (links_.Closing != nullptr && *links_.Closing) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Tested before FreqIn and the main window, so hovering over a digit takes precedence even
        // while the entry box is open. Releases belong here too, which is why they are sorted out
        // only on the next line.
        if (links_.Entry.DigitHover) return KeyboardHook(key);
        if (type != QEvent::KeyPress) return false;
        if (watched == FreqIn) return FreqInKeyPress(key);
        // A key that FreqIn does not accept is delivered next to its parent, the form. Without the
        // focus test such a key would then be taken for a shortcut.
        if (InMainWindow(watched) && !(FreqIn->isVisible() && FreqIn->hasFocus())) {
            return FormKeyPress(key);
        }
        return false;
    }
    if (type == QEvent::Wheel && watched->isWidgetType() && InMainWindow(watched)) {
        if (links_.Closing != nullptr && *links_.Closing) return false;
        WheelTune(static_cast<QWheelEvent*>(event)->angleDelta().y());
        // Consumed even if nothing was tuned, so a slider under the mouse does not move with the
        // wheel.
        return true;
    }
    return false;
}

// --- menu items ---------------------------------------------------------------------------

void TMainFreqControls::WheelNormalClick() {
    links_.Entry.WheelDir = 0;
    if (links_.WheelDirChanged) links_.WheelDirChanged(0);
}

void TMainFreqControls::WheelReversedClick() {
    links_.Entry.WheelDir = 1;
    if (links_.WheelDirChanged) links_.WheelDirChanged(1);
}

void TMainFreqControls::WStepClick() {
    // A box supplied through the links replaces the Qt dialog. The fallback keeps the same
    // contract: on Cancel it returns false and leaves text as it was.
    TInputBox box = links_.InputBox;
    if (!box) {
        box = [this](const std::string& title, const std::string& prompt, std::string& text) {
            bool ok = false;
            const QString answer = QInputDialog::getText(
                form_, QString::fromStdString(title), QString::fromStdString(prompt),
                QLineEdit::Normal, QString::fromStdString(text), &ok);
            if (ok) text = answer.toStdString();
            return ok;
        };
    }
    int32_t step = 0;
    // Without an accepted answer the old step and both captions stay as they are.
    if (!AskWheelStep(box, links_.Entry.WheelStep, step)) return;
    links_.Entry.WheelStep = step;
    if (links_.SetWheelStepCaption) {
        links_.SetWheelStepCaption(QString::fromStdString(WheelStepMenuCaption(step)));
    }
    if (links_.SetInfoText) links_.SetInfoText(QString::fromStdString(WheelStepInfoText(step)));
}

void TMainFreqControls::AlignTokHzClick(bool checked) {
    // The flag is set before the zap runs, so the zap already finds the new setting. Switching it
    // off only clears the flag.
    links_.Span.AlignTokHz = checked;
    if (!checked) return;
    if (links_.Zap) {
        links_.Zap();
    } else {
        links_.Main.ZAPClick();
    }
}

// --- idle redraw --------------------------------------------------------------------------

void TMainFreqControls::RedrawDigits() {
    // Read once, so the digits and the tuned label show the same frequency. Hidden digits keep
    // their places, and the remaining ones do not shift.
    const double tuned = links_.SDR.TunedFreq;
    const TFrequencyDigits digits = FrequencyDigits(tuned);
    for (int weight = 0; weight < 10; ++weight) {
        D[weight]->SetValue(digits.Digit[weight]);
        D[weight]->setVisible(digits.Visible[weight]);
    }
    Point2->setVisible(digits.Point2Visible);
    Point1->setVisible(digits.Point1Visible);
    DRLabel2->setVisible(digits.DRLabel2Visible);
    if (links_.SetTunedText) links_.SetTunedText(QString::fromStdString(TunedLabelText(tuned)));
}

void TMainFreqControls::ApplicationIdle() {
    if (links_.Closing != nullptr && *links_.Closing) return;
    TMainState& main = links_.Main;
    if (main.FreqDisplayDirty) {
        RedrawDigits();
        main.FreqDisplayDirty = false;
    }
    // The flag is cleared even when no text handler is linked; otherwise it would stay set for
    // good.
    if (main.PllDisplayDirty) {
        if (links_.SetPllText) {
            links_.SetPllText(QString::fromStdString(PllLabelText(links_.FCD.PLLfreq)));
        }
        main.PllDisplayDirty = false;
    }
    // Runs on each idle pass, whether or not a dirty flag was set.
    if (links_.UpdateLockFlag) links_.UpdateLockFlag();
}
