// The spectrum window's S-meter dial (the control TSMeter of controls/SMeter.h) behind plain
// functions: the receiver state's S-meter (TSMeter of dsp/DspState.h) has the same class name, so
// the window's unit, which needs the receiver state, cannot include the control's header.
// GUI thread only.
#pragma once

class QWidget;

// A dial as the window uses it: scale 100, nine main ticks, caption "S-units", position 56.
QWidget* MakeSMeterDial(QWidget* parent);
void SetSMeterDialPosition(QWidget* dial, int position);
int SMeterDialPosition(const QWidget* dial);
