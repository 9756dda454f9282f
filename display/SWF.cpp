#include "display/SWF.h"

TSWState::TSWState(TSDR& sdr) : sdr_(sdr) {
    for (auto& flag : PassbandChanged) flag = true;
}

void TSWState::UpdatePassbandDisplay() {
    // The passband geometry of the spectrum window joins here with the tuning model; until then
    // a tuning change only asks for the redesign of the current mode's filter.
    const int32_t mode = sdr_.Mode;
    if (mode >= 1 && mode < static_cast<int32_t>(PassbandChanged.size())) {
        PassbandChanged[mode] = true;
    }
}
