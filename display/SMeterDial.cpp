/*
 * Builds the S-meter dial and moves or reads it through a plain QWidget pointer; a widget that is
 * no TSMeter is ignored, and its position reads as 0.
 */
#include "display/SMeterDial.h"

#include "controls/SMeter.h"

QWidget* MakeSMeterDial(QWidget* parent) {
    auto* dial = new TSMeter(parent);
    dial->SetScale(100);
    dial->SetMainTicks(9);
    dial->SetCaption("S-units");
    dial->SetPosition(56);
    return dial;
}

void SetSMeterDialPosition(QWidget* dial, int position) {
    if (auto* meter = qobject_cast<TSMeter*>(dial)) meter->SetPosition(position);
}

int SMeterDialPosition(const QWidget* dial) {
    const auto* meter = qobject_cast<const TSMeter*>(dial);
    return meter != nullptr ? meter->Position() : 0;
}
