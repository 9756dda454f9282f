// The choice of the output sound card, apart from its window (TSelCardForm, engine/SelCard.h):
// the cards the window lists, the choice the window edits, and what the settings menu item does
// with the result (SelCardPupClick's flow).
//
// The receiver state keeps the choice as OutDevice (the device number, WaveMapper for the
// system's default output) and OutCardName (what the settings file stores, so the choice
// survives a change in the order of the devices). The window edits a copy of the two; only OK
// writes it back, so Cancel, Esc and a window closed any other way leave them exactly as they
// were.
//
// GUI thread (the thread that opens and closes the sound devices).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dsp/Sdr.h"
#include "platform/WaveAudio.h"

class TReceiver;

// One line of the card list: the device it stands for and the device's name.
struct TOutputCard {
    int Device = 0;
    std::string Name;
    bool operator==(const TOutputCard&) const = default;
};

// Every output device whose name can be read, in device order, with its number (a device whose
// name cannot be read is left out and the ones after it keep their own numbers). Reads the
// layer's lists again first when it can (no device open: see TWaveAudio::RefreshDevices).
std::vector<TOutputCard> ListOutputCards(TWaveAudio& wave);

// The choice as the window edits it.
class TCardChoice {
  public:
    // The window opens: the copy starts as OutDevice and OutCardName; the line selected is the
    // last card whose name contains OutCardName (as the device search matches), else the first,
    // and the selection is applied to the copy at once (so OK without a click takes the first
    // card when no name is configured). With no cards nothing is selected and the copy stays.
    void Begin(const TSDR& sdr, std::vector<TOutputCard> cards);

    const std::vector<TOutputCard>& Cards() const { return cards_; }
    bool Empty() const { return cards_.empty(); }
    // The selected line, -1 for none.
    int SelectedRow() const { return row_; }
    // A click on a line: the copy becomes that line's device and name. A row outside the list
    // changes nothing (false).
    bool Select(int row);

    // The copy.
    int Device() const { return device_; }
    const std::string& Name() const { return name_; }
    // OK: the copy into the receiver state.
    void CommitTo(TSDR& sdr) const;

  private:
    std::vector<TOutputCard> cards_;
    int row_ = -1;
    int device_ = WaveMapper;
    std::string name_;
};

// What the settings menu item did.
enum class TCardChange {
    Cancelled,      // the window closed without OK
    SameCard,       // OK on the card in use: nothing to do (the menu beeps)
    Restarted,      // the receiver ran: it was stopped and started again on the new card
    RestartFailed,  // ... and the new start failed (reported by the run's own messages)
    NextStart,      // the receiver was idle: the new card is opened at the next Start
};

// SelCardPupClick's flow: remembers whether the receiver runs and which card it uses, lets
// `choose` show the window modally (true for OK), and when another card was chosen while the
// receiver was running, stops it, waits 100 ms on the sound layer's clock and starts it again,
// so that the new card is opened. The card in use is chosen again when the device number is the
// same and the name is the configured one or contains it; anything else is another card.
TCardChange ChangeOutputCard(TReceiver& receiver, const std::function<bool()>& choose);
