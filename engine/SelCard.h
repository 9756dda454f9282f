// TSelCardForm: the output sound card window. A small borderless window, always on top, that
// lists the output devices by their names and lets the user pick the one the demodulated audio
// goes to. Shown modally at start-up when no card is configured or the configured one is not
// there (the device search's callback calls Execute), and from the settings menu item
// "Select Output Sound Card..." (SelCardPupClick), which restarts a running receiver on the
// new card.
//
// The logic is in engine/CardChoice.h: the list (each line keeps the number of the device it
// stands for), the copy of OutDevice / OutCardName the window edits and the menu item's flow.
// OK writes the copy into the receiver state; Cancel, Esc and any other close leave it as it
// was. With no output device at all the window does not open and counts as cancelled.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <functional>

#include "engine/CardChoice.h"

class QLabel;
class QListWidget;
class TFreeButton;
class TReceiver;

// What the window works with; all of it outlives the window.
struct TSelCardLinks {
    TReceiver& Receiver;  // OutDevice and OutCardName in its TSDR, the devices of its sound layer
    // After SelCardPupClick has stopped and started the receiver: the main window shows the run's
    // state (StartStop caption and colour). Empty: nothing to show.
    std::function<void()> RunChanged = {};
    // The same card chosen again from the menu. Empty: the desktop's beep.
    std::function<void()> Beep = {};
};

class TSelCardForm : public QDialog {
    Q_OBJECT
  public:
    static constexpr int FormWidth = 400;
    static constexpr int FormHeight = 235;
    static constexpr int FormLeft = 100;  // screen position
    static constexpr int FormTop = 200;
    static constexpr const char* TitleText = "Trevix+ - Sound Card selection";
    static constexpr const char* PromptText = "Please Select the Output Sound Card";

    explicit TSelCardForm(const TSelCardLinks& links, QWidget* parent = nullptr);

    // Shows the window modally; true when it closed with OK (the choice then is in the receiver
    // state). False at once, without showing anything, when there is no output device.
    bool Execute();
    // The main window's menu item: Execute, then beep for the card in use, or restart a running
    // receiver on another card (engine/CardChoice.h, ChangeOutputCard).
    void SelCardPupClick();
    // What the last SelCardPupClick did.
    TCardChange LastChange() const { return lastChange_; }

    // --- controls (the form's fields) ---
    QLabel* Title = nullptr;
    QLabel* LChooseCardOut = nullptr;
    QListWidget* CardOutBox = nullptr;
    TFreeButton* OkButt = nullptr;
    TFreeButton* CancButt = nullptr;
    QPixmap Background;  // the window's picture, drawn at construction

    // --- handlers ---
    // Prepares a showing: place and size, the Cancel caption's colour, the copy and the list
    // with its selection. False when there is no output device.
    bool FormShow();
    void CardOutBoxClick();
    void CardOutBoxDblClick();
    void OkButtClick();
    void CancButtClick();

    // The copy the window edits (what OK would store).
    const TCardChoice& Choice() const { return choice_; }

    // The picture behind the controls, w x h.
    static QPixmap DrawBackground(int w, int h);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void CreateControls();

    TSelCardLinks links_;
    TCardChoice choice_;
    TCardChange lastChange_ = TCardChange::Cancelled;
};
