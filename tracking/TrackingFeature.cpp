/*
 * Builds the tracking feature from its parts and ties their lifetimes together: platform layers,
 * tracker links, panel and rigctl server. Layers missing from the links are created and owned
 * here. The tuned frequency, mode and passband width flow to the server through Publish, on a
 * timer and right after the server changes something, while the server's requests come back
 * through Post and act on the shared tuning object. Close shuts down the server and then the
 * tracker links.
 */
#include "tracking/TrackingFeature.h"

#include <QMetaObject>
#include <QTimer>

#include "dsp/Sdr.h"
#include "tracking/TrackPanel.h"

using namespace tracking;

TTrackingFeature::TTrackingFeature(const TTrackingFeatureLinks& links)
    : links_(links), tuning_(links.SDR, links.Host) {
    if (links_.Registry == nullptr) {
        ownRegistry_ = std::make_unique<TFileRegistry>(TFileRegistry::DefaultFileName());
    }
    if (links_.Dde == nullptr) ownDde_ = std::make_unique<TNoDdeClient>();
    if (links_.Launcher == nullptr) ownLauncher_ = std::make_unique<TPosixLauncher>();
    TRegistry& registry = links_.Registry != nullptr ? *links_.Registry : *ownRegistry_;
    TDdeClient& dde = links_.Dde != nullptr ? *links_.Dde : *ownDde_;
    TLauncher& launcher = links_.Launcher != nullptr ? *links_.Launcher : *ownLauncher_;
    tracking_ = std::make_unique<TTracking>(
        TTrackingLinks{registry, dde, launcher, tuning_, "TrevixPlus", ""});
    // The main window owns the panel as its parent; panel_ is a QPointer, which becomes null if
    // the window deletes it first.
    panel_ = new TTrackPanel(links_.MainWindow, *tracking_, links_.BOrbitron, links_.BWxTrack);

    TRigctlLinks server;
    // Runs on the GUI thread after the server's thread has returned.
    server.Post = links_.Post ? links_.Post : [this](std::function<void()> work) {
        // Qt drops calls still queued for this object when it is destroyed, so late work does not
        // run on a dead receiver.
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    };
    server.Tuning = &tuning_;
    server.SetMode = links_.SetMode;
    server.Changed = [this] {
        // Published at once, so that a client asking straight after its own change does not get
        // the old value until the next timer tick.
        Publish();
        if (links_.Changed) links_.Changed();
    };
    rigctl_ = std::make_unique<TRigctlServer>(server);
    publishTimer_ = new QTimer(this);
    publishTimer_->setInterval(PublishIntervalMs);
    connect(publishTimer_, &QTimer::timeout, this, &TTrackingFeature::Publish);
}

TTrackingFeature::~TTrackingFeature() {
    // Close may already have run in the main window's closing sequence; the second run finds the
    // links ended.
    Close();
    // The panel is a child of the main window, which may have deleted it already.
    delete panel_.data();
}

void TTrackingFeature::WriteWxTrackSettings() {
    TRegistry& registry = links_.Registry != nullptr ? *links_.Registry : *ownRegistry_;
    // The constructor does the writing; the object itself is not needed afterwards.
    TWxTrack startUp(registry);
}

bool TTrackingFeature::StartRigctl(const TRigctlAddress& address, std::string& error) {
    // A running server is kept as it is, so a different address takes effect only after
    // StopRigctl.
    if (rigctl_->Running()) return true;
    // Values are published before the server starts, so that its first answer already has current
    // ones.
    Publish();
    if (!rigctl_->Start(address, error)) return false;
    Publish();
    publishTimer_->start();
    return true;
}

void TTrackingFeature::StopRigctl() {
    publishTimer_->stop();
    rigctl_->Stop();
}

void TTrackingFeature::Close() {
    StopRigctl();
    tracking_->BTrackCloseClick();
}

void TTrackingFeature::Publish() {
    const TSDR& sdr = links_.SDR;
    const int32_t width = int32_t(sdr.PassHigh) - int32_t(sdr.PassLow);
    // The width is given without sign: edges of 2700 (low) and 300 (high) give -2400, published as
    // 2400.
    rigctl_->Publish(sdr.TunedFreq, sdr.Mode, width < 0 ? -width : width);
}

TTrackPanel& TTrackingFeature::Panel() { return *panel_; }
