// TrackPanel: the main window's Doppler-tracking panel and its two start buttons, as one class
// the main window places. The panel (hidden until a link tracks) shows the satellite's name,
// azimuth and elevation beside the fixed labels "Sat. Name", "Azimuth" and "Elevation", the
// count of refused updates, and the button BTrackClose ("Close"), which ends the link. The
// buttons BOrbitron ("Orbitron") and BWxTrack ("WxTrack") are created hidden on the main
// window and nothing in the program shows them.
//
// The logic is tracking::TTracking; this class does the GUI work: texts (shown as plain text,
// never as markup), visibility, button colours and the message boxes (application-modal).
//
// Region in the main window (client coordinates): x 416 ... 726, y 128 ... 218.
// GUI thread only.
#pragma once

#include <QRect>
#include <QWidget>

#include "tracking/Tracking.h"

class QLabel;
class TAdBeverButton;

class TTrackPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr QRect Region{416, 128, 310, 90};
    // The places of the hidden buttons on the main window.
    static constexpr QRect OrbitronButtonPlace{422, 190, 70, 22};
    static constexpr QRect WxTrackButtonPlace{498, 190, 70, 22};

    // mainWindow: the parent of the panel (and of the two buttons when it makes them); the
    // buttons the main window made already may be given instead. tracking outlives this.
    // Takes the View callbacks of tracking.
    TTrackPanel(QWidget* mainWindow, tracking::TTracking& tracking,
                TAdBeverButton* orbitronButton = nullptr, TAdBeverButton* wxTrackButton = nullptr);
    ~TTrackPanel() override;

    // Panel() into the controls.
    void Refresh();

    void BOrbitronClick();
    void BWxTrackClick();
    void BTrackCloseClick();

    // Controls, named as the main window names them.
    TAdBeverButton* BOrbitron;
    TAdBeverButton* BWxTrack;
    TAdBeverButton* BTrackClose;
    QLabel* SatName;
    QLabel* Azimuth;
    QLabel* Elevation;
    QLabel* LTrackStatus;  // "N bad updates dropped (last: reason)", or empty

  private:
    tracking::TTracking& tracking_;
};
