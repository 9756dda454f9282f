/*
 * Builds the tracking panel's controls and connects them with the tracking logic in both
 * directions. Clicks go from the button callbacks through the Click methods into tracking_, and
 * tracking_ calls back through View when the panel has to change or a message has to be shown.
 * Refresh then copies the whole state of Panel() into the controls, so the widgets hold no
 * tracking state of their own. The callbacks capture this, which ties their lifetime to the
 * panel's: the constructor installs them and the destructor takes them out.
 */
#include "tracking/TrackPanel.h"

#include <QLabel>
#include <QMessageBox>

#include "controls/AdBeverButton.h"
#include "controls/Events.h"

namespace {

// The parent owns the label and deletes it, as usual in Qt. bold picks the colour as well as the
// weight: bold white for values, plain grey for captions and the status line. The font size is in
// pixels because the label rectangles are fixed in pixels too.
QLabel* MakeLabel(QWidget* parent, const QString& text, QRect place, bool bold) {
    auto* label = new QLabel(text, parent);
    // Texts from the trackers are outside input: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(place);
    QFont font("Tahoma");
    font.setPixelSize(11);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, bold ? QColor(255, 255, 255) : QColor(192, 192, 192));
    label->setPalette(palette);
    return label;
}

TAdBeverButton* MakeButton(QWidget* parent, const QString& caption, QRect place) {
    auto* button = new TAdBeverButton(parent);
    button->SetCaption(caption);
    button->SetColor(WinColor(tracking::IdleColour));
    button->setGeometry(place);
    return button;
}

}  // namespace

TTrackPanel::TTrackPanel(QWidget* mainWindow, tracking::TTracking& tracking,
                         TAdBeverButton* orbitronButton, TAdBeverButton* wxTrackButton)
    : QWidget(mainWindow), tracking_(tracking) {
    setObjectName("TrackPanel");
    setGeometry(Region);
    // Without this a child widget leaves its background unpainted, and the main window would show
    // through instead of the black set below.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0));
    setPalette(palette);

    MakeLabel(this, "Sat. Name", {6, 6, 70, 16}, false);
    MakeLabel(this, "Azimuth", {6, 24, 70, 16}, false);
    MakeLabel(this, "Elevation", {6, 42, 70, 16}, false);
    SatName = MakeLabel(this, "", {80, 6, 224, 16}, true);
    Azimuth = MakeLabel(this, "", {80, 24, 224, 16}, true);
    Elevation = MakeLabel(this, "", {80, 42, 224, 16}, true);
    SatName->setObjectName("SatName");
    Azimuth->setObjectName("Azimuth");
    Elevation->setObjectName("Elevation");
    LTrackStatus = MakeLabel(this, "", {6, 66, 238, 16}, false);
    LTrackStatus->setObjectName("LTrackStatus");
    QFont small = LTrackStatus->font();
    small.setPixelSize(10);
    LTrackStatus->setFont(small);
    BTrackClose = MakeButton(this, "Close", {248, 62, 56, 22});
    BTrackClose->setObjectName("BTrackClose");

    // A button made here is a child of the main window, not of the panel, so its place is in main
    // window coordinates and hiding the panel does not hide it.
    BOrbitron = orbitronButton != nullptr ? orbitronButton
                                          : MakeButton(mainWindow, "Orbitron", OrbitronButtonPlace);
    BWxTrack = wxTrackButton != nullptr ? wxTrackButton
                                        : MakeButton(mainWindow, "WxTrack", WxTrackButtonPlace);
    BOrbitron->setObjectName("BOrbitron");
    BWxTrack->setObjectName("BWxTrack");
    BOrbitron->hide();
    BWxTrack->hide();

    BOrbitron->OnClick = [this](QObject*) { BOrbitronClick(); };
    BWxTrack->OnClick = [this](QObject*) { BWxTrackClick(); };
    BTrackClose->OnClick = [this](QObject*) { BTrackCloseClick(); };

    // Installed after the controls exist, since Refresh writes to all of them.
    tracking_.View.PanelChanged = [this] { Refresh(); };
    tracking_.View.MessageBox = [this](const std::string& text, const std::string& caption,
                                       bool error) {
        QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Warning,
                        QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Ok, parentWidget());
        box.setWindowModality(Qt::ApplicationModal);
        // exec runs a nested event loop and returns when the user closes the box, so the caller in
        // tracking waits here while other events, a Refresh among them, can still be handled.
        box.exec();
    };
    Refresh();
}

// Drops the callbacks that capture this; otherwise tracking_, which outlives the panel, would call
// into a destroyed object.
TTrackPanel::~TTrackPanel() { tracking_.View = {}; }

// Copies the complete state each time instead of tracking what changed, so calling it again with
// the same state does no harm.
void TTrackPanel::Refresh() {
    const tracking::TTrackPanelState& panel = tracking_.Panel();
    SatName->setText(QString::fromStdString(panel.SatName));
    Azimuth->setText(QString::fromStdString(panel.Azimuth));
    Elevation->setText(QString::fromStdString(panel.Elevation));
    LTrackStatus->setText(QString::fromStdString(panel.StatusText()));
    BOrbitron->SetColor(WinColor(panel.OrbitronColour));
    BWxTrack->SetColor(WinColor(panel.WxTrackColour));
    setVisible(panel.Visible);
    // Puts the panel above its sibling widgets in the main window, which could otherwise cover it.
    if (panel.Visible) raise();
}

// The click methods change no control themselves; a new state reaches the screen through
// PanelChanged and Refresh.
void TTrackPanel::BOrbitronClick() { tracking_.BOrbitronClick(); }
void TTrackPanel::BWxTrackClick() { tracking_.BWxTrackClick(); }
void TTrackPanel::BTrackCloseClick() { tracking_.BTrackCloseClick(); }
