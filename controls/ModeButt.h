// TModeButt: a 51 × 26 demodulation-mode button drawn entirely from a per-mode picture pair
// ("AMON"/"AMOFF" ... "DRMON"/"DRMOFF"); the colour of a picture's bottom-left pixel is
// transparent, so the rounded corners show the window behind.
//
// The mode buttons of a window form a radio group among the TModeButt children of one parent:
// setting one down (by SetDown(true) or by a click) sets every other TModeButt of that parent
// up, whatever its Mode. GUI thread only.
#pragma once

#include <QImage>

#include "controls/GraphicControl.h"

enum class TButtMode { bAM, bECSS, bFM, bLSB, bUSB, bCW, bDRM };

class TModeButt : public TGraphicControl {
    Q_OBJECT
  public:
    explicit TModeButt(QWidget* parent = nullptr);

    // With RadioButton: SetDown(true). Then OnClick.
    void Click() override;

    bool RadioButton() const { return RadioButton_; }
    void SetRadio(bool radio) { RadioButton_ = radio; }
    bool Down() const { return Down_; }
    void SetDown(bool down);
    TButtMode Mode() const { return Mode_; }
    void SetMode(TButtMode mode);

    // "AM", "ECSS", ...: the prefix of the mode's picture names.
    static const char* PictureName(TButtMode mode);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool RadioButton_ = true;
    bool Down_ = false;
    TButtMode Mode_ = TButtMode::bAM;
    QImage onBitmaps_[7];
    QImage offBitmaps_[7];
};
