// The choice of the output card apart from its window: the list (each line keeps its device's
// number), the copy the window edits, and the settings menu item's flow on a receiver over
// simulated devices (the same card, another card while running or idle, Cancel).
#include <gtest/gtest.h>

#include "engine/CardChoice.h"
#include "tests/engine/RunRig.h"

using namespace runrig;

namespace {

TEST(CardChoice, ListKeepsEachDevicesNumber) {
    TSimWaveAudio wave;
    wave.AddOutputDevice({"Speakers (USB Audio)"});
    // AddOutputDevice returns the new device's number, here 1, so the readable cards on either
    // side of it are 0 and 2.
    const int broken = wave.AddOutputDevice({"Broken"});
    wave.AddOutputDevice({"HDMI 1 (HDA Intel)"});
    // Only reading the name fails. The device stays in the system and keeps number 1, but gets no
    // line in the list.
    wave.SetOutputFaults(broken, TSimFaults{.Name = WaveError});
    EXPECT_EQ(ListOutputCards(wave),
              (std::vector<TOutputCard>{{0, "Speakers (USB Audio)"}, {2, "HDMI 1 (HDA Intel)"}}));

    // The line after the unreadable one stands for device 2, not for a device numbered 1.
    TSDR sdr;
    TCardChoice choice;
    choice.Begin(sdr, ListOutputCards(wave));
    // Select takes a row of the list, not a device number. Row 1 holds device 2 because device 1
    // was skipped.
    ASSERT_TRUE(choice.Select(1));
    EXPECT_EQ(choice.Device(), 2);
    EXPECT_EQ(choice.Name(), "HDMI 1 (HDA Intel)");

    TSimWaveAudio none;
    EXPECT_TRUE(ListOutputCards(none).empty());
}

// The stored name decides the match, not the stored number: "Headphones" is contained in rows 1
// and 2, so row 2 wins although OutDevice is 1. The full name "Headphones (HDA Intel)" is not part
// of "Headphones 2 (HDA Intel)" and so matches row 1 alone.
TEST(CardChoice, BeginSelectsTheConfiguredCardElseTheFirst) {
    const std::vector<TOutputCard> cards{{0, "Speakers (USB Audio)"},
                                         {1, "Headphones (HDA Intel)"},
                                         {2, "Headphones 2 (HDA Intel)"}};
    struct Case {
        const char* what;
        int outDevice;
        const char* outCardName;
        int row;  // selected
        int device;
        const char* name;
    };
    const Case cases[] = {
        {"the configured card", 1, "Headphones (HDA Intel)", 1, 1, "Headphones (HDA Intel)"},
        {"a part of its name: the last line that contains it", 1, "Headphones", 2, 2,
         "Headphones 2 (HDA Intel)"},
        {"no name: the first card, applied at once", WaveMapper, "", 0, 0, "Speakers (USB Audio)"},
        {"a card that is not there: the first", 3, "Line Out", 0, 0, "Speakers (USB Audio)"},
    };
    for (const Case& c : cases) {
        // Each case needs its own receiver state, since CommitTo at the end of the loop overwrites
        // the card it started from.
        TSDR sdr;
        sdr.OutDevice = c.outDevice;
        sdr.OutCardName = c.outCardName;
        TCardChoice choice;
        choice.Begin(sdr, cards);
        EXPECT_EQ(choice.SelectedRow(), c.row) << c.what;
        EXPECT_EQ(choice.Device(), c.device) << c.what;
        EXPECT_EQ(choice.Name(), c.name) << c.what;
        // The receiver state is the window's only at OK.
        EXPECT_EQ(sdr.OutDevice, c.outDevice) << c.what;
        EXPECT_EQ(sdr.OutCardName, c.outCardName) << c.what;
        // Number and name are written together, so a name that matched only in part is replaced by
        // the card's full name.
        choice.CommitTo(sdr);
        EXPECT_EQ(sdr.OutDevice, c.device) << c.what;
        EXPECT_EQ(sdr.OutCardName, c.name) << c.what;
    }
}

TEST(CardChoice, NoCardsAndRowsOutsideTheList) {
    TSDR sdr;
    sdr.OutDevice = 4;
    sdr.OutCardName = "Gone";
    TCardChoice choice;
    // With nothing to select, the choice keeps the configured number and name and has row -1, so
    // the setting is not lost when no card is present.
    choice.Begin(sdr, {});
    EXPECT_TRUE(choice.Empty());
    EXPECT_EQ(choice.SelectedRow(), -1);
    EXPECT_EQ(choice.Device(), 4);
    EXPECT_EQ(choice.Name(), "Gone");

    // A second Begin on the same object starts over with the new list. "Gone" matches neither
    // line, so row 0 is selected, and the two refused rows, one below and one past the end, must
    // leave it there.
    choice.Begin(sdr, {{0, "A"}, {1, "B"}});
    EXPECT_FALSE(choice.Select(-1));
    EXPECT_FALSE(choice.Select(2));
    EXPECT_EQ(choice.SelectedRow(), 0);
    EXPECT_EQ(choice.Device(), 0);
}

// The receiver of the run tests with a second output card.
struct CardRig : Rig {
    int headphones = -1;
    CardRig() { headphones = wave.AddOutputDevice({"Headphones (HDA Intel)"}); }
    // What the window would do: pick the card of that device, then OK (true) or Cancel.
    std::function<bool()> Choose(int device, bool ok) {
        // The lambda reads the card list when it is called, not when it is made, and it holds a
        // pointer to the rig, so the rig must outlive it.
        return [this, device, ok] {
            TCardChoice choice;
            choice.Begin(sdr, ListOutputCards(wave));
            // Searches by device number because row and number can differ. If the device has no
            // line, the selection made by Begin stays.
            for (int row = 0; row < int(choice.Cards().size()); ++row) {
                if (choice.Cards()[row].Device == device) choice.Select(row);
            }
            // The caller gets only a bool back, so the picked card reaches it through sdr and must
            // be written there before the return. On Cancel the selection is dropped with the
            // local choice.
            if (ok) choice.CommitTo(sdr);
            return ok;
        };
    }
};

TEST(CardChoice, AnotherCardWhileRunningRestartsTheReceiverOnIt) {
    CardRig rig;
    ASSERT_TRUE(rig.run.Start());
    ASSERT_TRUE(rig.wave.OutputStats(rig.speakers).IsOpen);
    // Taken before the change: a run number exactly one higher afterwards shows a single new
    // start, and the simulated clock shows the pause.
    const int run = rig.run.RunNumber();
    const double before = rig.wave.Now();

    EXPECT_EQ(ChangeOutputCard(rig.run, rig.Choose(rig.headphones, true)), TCardChange::Restarted);
    EXPECT_TRUE(rig.run.Running());
    EXPECT_EQ(rig.run.RunNumber(), run + 1);
    EXPECT_EQ(rig.sdr.OutDevice, rig.headphones);
    EXPECT_EQ(rig.sdr.OutCardName, "Headphones (HDA Intel)");
    const TSimOutputStats old = rig.wave.OutputStats(rig.speakers);
    EXPECT_FALSE(old.IsOpen);
    EXPECT_EQ(old.Closes, 1);
    const TSimOutputStats now = rig.wave.OutputStats(rig.headphones);
    EXPECT_TRUE(now.IsOpen);
    EXPECT_EQ(now.Opens, 1);
    EXPECT_GE(rig.wave.Now() - before, 0.1);  // the pause between stop and start
    // A restart that succeeds must not report anything to the user.
    EXPECT_EQ(rig.sink.All(), "");
}

TEST(CardChoice, TheSameCardOrCancelLeavesTheRunAlone) {
    CardRig rig;
    ASSERT_TRUE(rig.run.Start());
    const int run = rig.run.RunNumber();
    // OK on the card already in use still commits, but the number and name come out the same, so
    // no restart follows.
    EXPECT_EQ(ChangeOutputCard(rig.run, rig.Choose(rig.speakers, true)), TCardChange::SameCard);
    EXPECT_EQ(ChangeOutputCard(rig.run, rig.Choose(rig.headphones, false)), TCardChange::Cancelled);
    EXPECT_EQ(rig.run.RunNumber(), run);
    EXPECT_EQ(rig.sdr.OutDevice, rig.speakers);
    EXPECT_EQ(rig.sdr.OutCardName, "Speakers (USB Audio)");
    // Still one open since Start: the output was not closed and opened again behind an unchanged
    // run number.
    EXPECT_EQ(rig.wave.OutputStats(rig.speakers).Opens, 1);
    EXPECT_EQ(rig.wave.OutputStats(rig.headphones).Opens, 0);
}

TEST(CardChoice, AnotherCardWhileIdleIsUsedAtTheNextStart) {
    CardRig rig;
    EXPECT_EQ(ChangeOutputCard(rig.run, rig.Choose(rig.headphones, true)), TCardChange::NextStart);
    EXPECT_FALSE(rig.run.Running());
    // While idle the change only stores the setting. The card is first opened by the Start below,
    // and the speakers not at all.
    EXPECT_EQ(rig.wave.OutputStats(rig.headphones).Opens, 0);
    ASSERT_TRUE(rig.run.Start());
    EXPECT_TRUE(rig.wave.OutputStats(rig.headphones).IsOpen);
    EXPECT_EQ(rig.wave.OutputStats(rig.speakers).Opens, 0);
}

TEST(CardChoice, ARestartThatFailsIsReported) {
    CardRig rig;
    ASSERT_TRUE(rig.run.Start());
    // Only opening fails. The name stays readable, so the card is still listed and can be picked,
    // and the error appears only when the receiver starts on it.
    rig.wave.SetOutputFaults(rig.headphones, TSimFaults{.Open = WaveAllocated});
    EXPECT_EQ(ChangeOutputCard(rig.run, rig.Choose(rig.headphones, true)),
              TCardChange::RestartFailed);
    // After the failed start the receiver stays stopped and does not go back to the speakers it
    // was playing on.
    EXPECT_FALSE(rig.run.Running());
    EXPECT_NE(rig.sink.All(), "");  // the run reports the card it could not open
}

}  // namespace
