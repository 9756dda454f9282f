// The DDE layer: no conversation on Linux; the scripted server's conversations and items.
#include <gtest/gtest.h>

#include "platform/Dde.h"

// Checks a client that reports itself unavailable and opens nothing, and a scripted server that
// hands out conversations only once launched. A conversation ties callbacks to the items it
// serves, Publish passes text to them, and Close ends the delivery.
TEST(Dde, LinuxHasNoCarrier) {
    TNoDdeClient dde;
    EXPECT_FALSE(dde.Available());
    EXPECT_EQ(dde.OpenConversation("Orbitron", "Tracking"), nullptr);
}

TEST(Dde, ScriptedServerAnswersAdvisesAndStopsAtClose) {
    TScriptedDdeServer server;
    server.Serve("Orbitron", "Tracking", {"TrackingDataEx"}, true);
    EXPECT_EQ(server.OpenConversation("Orbitron", "Tracking"), nullptr);  // not started yet
    server.Launched();
    EXPECT_EQ(server.OpenConversation("Orbitron", "Other"), nullptr);
    // The names differ from the served ones only in case and still match.
    auto conversation = server.OpenConversation("orbitron", "TRACKING");
    ASSERT_NE(conversation, nullptr);
    EXPECT_FALSE(conversation->AdviseItem("Nothing", [](const std::string&) {}));
    std::vector<std::string> seen;
    ASSERT_TRUE(conversation->AdviseItem("TrackingDataEx",
                                         [&](const std::string& text) { seen.push_back(text); }));
    EXPECT_EQ(server.Publish("Orbitron", "TrackingDataEx", "one"), 1);
    conversation->Close();
    EXPECT_EQ(server.Publish("Orbitron", "TrackingDataEx", "two"), 0);
    EXPECT_EQ(seen, std::vector<std::string>{"one"});
    EXPECT_EQ(server.OpenConversations(), 0);
    // Failed opens count too: before the launch, for the topic not served, and the one that
    // succeeded.
    EXPECT_EQ(server.OpenAttempts(), 3);
}
