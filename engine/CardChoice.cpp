#include "engine/CardChoice.h"

#include "engine/Receiver.h"

std::vector<TOutputCard> ListOutputCards(TWaveAudio& wave) {
    wave.RefreshDevices();  // refused, lists kept, while a device is open
    std::vector<TOutputCard> cards;
    const int outputs = wave.OutputDeviceCount();
    for (int i = 0; i < outputs; ++i) {
        std::string name;
        if (wave.OutputDeviceName(i, name) == WaveOk) cards.push_back({i, name});
    }
    return cards;
}

void TCardChoice::Begin(const TSDR& sdr, std::vector<TOutputCard> cards) {
    cards_ = std::move(cards);
    device_ = sdr.OutDevice;
    name_ = sdr.OutCardName;
    row_ = -1;
    if (cards_.empty()) return;
    int found = -1;
    if (!name_.empty()) {
        for (int i = 0; i < int(cards_.size()); ++i) {
            if (cards_[i].Name.find(name_) != std::string::npos) found = i;
        }
    }
    Select(found >= 0 ? found : 0);
}

bool TCardChoice::Select(int row) {
    if (row < 0 || row >= int(cards_.size())) return false;
    row_ = row;
    device_ = cards_[row].Device;
    name_ = cards_[row].Name;
    return true;
}

void TCardChoice::CommitTo(TSDR& sdr) const {
    sdr.OutDevice = device_;
    sdr.OutCardName = name_;
}

TCardChange ChangeOutputCard(TReceiver& receiver, const std::function<bool()>& choose) {
    const bool wasRunning = receiver.Running();
    const int device = receiver.SDR.OutDevice;
    const std::string name = receiver.SDR.OutCardName;
    if (!choose || !choose()) return TCardChange::Cancelled;
    // The card in use: the same device, whose name is the one configured or contains it (a
    // name from the settings may be part of the device's name, as the device search matches).
    const std::string& chosen = receiver.SDR.OutCardName;
    if (receiver.SDR.OutDevice == device &&
        (chosen == name || (!name.empty() && chosen.find(name) != std::string::npos))) {
        return TCardChange::SameCard;
    }
    if (!wasRunning) return TCardChange::NextStart;
    receiver.Stop();
    if (receiver.HasSound()) receiver.Sound().Wave().SleepMs(100);
    return receiver.Start() ? TCardChange::Restarted : TCardChange::RestartFailed;
}
