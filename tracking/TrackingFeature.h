// The satellite-tracking feature as the program holds it: the platform layers of the links
// (the per-user registry file, DDE, which Linux does not carry, the process launcher), the
// Orbitron / WxTrack links, the tracking panel on the main window and the rigctl server, wired
// to the main window's tuning contract and mode buttons. The program makes one after the main
// window and calls Close in the main window's closing sequence.
//
// The rigctl server's work runs on the GUI thread (queued to this object); every
// PublishIntervalMs the tuned frequency, mode and passband width are published for its answers.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "platform/Dde.h"
#include "platform/Launch.h"
#include "platform/Registry.h"
#include "tracking/Doppler.h"
#include "tracking/Rigctl.h"
#include "tracking/Tracking.h"

class QTimer;
class QWidget;
class TAdBeverButton;
class TSDR;
class TTuningHost;
class TTrackPanel;

struct TTrackingFeatureLinks {
    TSDR& SDR;
    TTuningHost& Host;                    // the main window's tuning contract
    QWidget* MainWindow = nullptr;        // the panel's parent
    TAdBeverButton* BOrbitron = nullptr;  // the main window's hidden buttons; none: made here
    TAdBeverButton* BWxTrack = nullptr;
    // A mode for the rigctl server (the main window's mode buttons); empty: modes are refused.
    std::function<void(int32_t mode)> SetMode = {};
    // After the server moved the tuned frequency or the mode (a redraw); may be empty.
    std::function<void()> Changed = {};
    // Hands the server's work to the GUI thread (the program's queue); empty: queued to this
    // object through Qt's event loop.
    tracking::TRigctlPost Post = {};
    // Layers given by tests; none: the per-user registry file, no DDE, the POSIX launcher.
    TRegistry* Registry = nullptr;
    TDdeClient* Dde = nullptr;
    TLauncher* Launcher = nullptr;
};

class TTrackingFeature : public QObject {
    Q_OBJECT
  public:
    static constexpr int PublishIntervalMs = 100;

    explicit TTrackingFeature(const TTrackingFeatureLinks& links);
    ~TTrackingFeature() override;

    // WxTrack's tracker settings into its registry key, when that exists (the start-up's part
    // of the WxTrack link; the main window's first show).
    void WriteWxTrackSettings();

    // The rigctl server: started on address (false with the reason), stopped; Running.
    bool StartRigctl(const tracking::TRigctlAddress& address, std::string& error);
    void StopRigctl();
    bool RigctlRunning() const { return rigctl_->Running(); }
    uint16_t RigctlPort() const { return rigctl_->Port(); }
    tracking::TRigctlServer& Rigctl() { return *rigctl_; }

    // The main window's close: ends an active link (as BTrackClose) and stops the server.
    void Close();

    tracking::TTracking& Tracking() { return *tracking_; }
    TTrackPanel& Panel();

  private:
    void Publish();

    TTrackingFeatureLinks links_;
    std::unique_ptr<TRegistry> ownRegistry_;
    std::unique_ptr<TDdeClient> ownDde_;
    std::unique_ptr<TLauncher> ownLauncher_;
    tracking::THostTuning tuning_;
    std::unique_ptr<tracking::TTracking> tracking_;
    QPointer<TTrackPanel> panel_;  // a child of the main window
    std::unique_ptr<tracking::TRigctlServer> rigctl_;
    QTimer* publishTimer_ = nullptr;
};
