// The DDE layer: a client conversation with a named service and topic, and the change events of
// one item on it (hot link), as the tracker links use them. Linux has no DDE carrier, so the
// real backend (TNoDdeClient) never opens a conversation: the links then report that the
// conversation cannot be opened. TScriptedDdeServer stands in for a tracker in tests.
//
// GUI thread only: an item's change callback runs on the thread that calls Publish (in the
// program that would be the window message loop).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TDdeConversation {
  public:
    virtual ~TDdeConversation() = default;
    // Asks for the item's change events: onChange gets the item's text each time the server
    // changes it. False when the server does not offer the item.
    virtual bool AdviseItem(const std::string& item,
                            std::function<void(const std::string& text)> onChange) = 0;
    // Ends the conversation; no change event follows. Also done by the destructor.
    virtual void Close() = 0;
};

class TDdeClient {
  public:
    virtual ~TDdeClient() = default;
    // False where no conversation can ever be opened (no carrier): a link then does not start
    // the server's program either.
    virtual bool Available() const = 0;
    // Opens a conversation at once, or returns nullptr when no server answers for
    // service/topic (names match without regard to ASCII case).
    virtual std::unique_ptr<TDdeConversation> OpenConversation(const std::string& service,
                                                               const std::string& topic) = 0;
};

// Linux: no conversation ever opens.
class TNoDdeClient final : public TDdeClient {
  public:
    bool Available() const override { return false; }
    std::unique_ptr<TDdeConversation> OpenConversation(const std::string&,
                                                       const std::string&) override {
        return nullptr;
    }
};

// In-process servers for tests: Serve makes a service/topic answer (at once, or only once
// Launched has been called, as a tracker that must be started first), Publish changes an item
// and raises the change events of every conversation advised on it.
class TScriptedDdeServer final : public TDdeClient {
  public:
    TScriptedDdeServer();
    ~TScriptedDdeServer() override;

    // The service answers with these items. afterLaunch: only once Launched() was called.
    void Serve(const std::string& service, const std::string& topic, std::vector<std::string> items,
               bool afterLaunch = false);
    // The tracker's program has been started (a test calls it from its scripted launcher).
    void Launched() { launched_ = true; }
    // The tracker's program has ended: a service served afterLaunch no longer answers.
    void Ended() { launched_ = false; }
    // The server goes away: open conversations stay as they are, new ones fail.
    void StopServing() { services_.clear(); }
    // Sets the item's text and raises its change events; the number of events raised.
    int Publish(const std::string& service, const std::string& item, const std::string& text);

    int OpenAttempts() const { return openAttempts_; }
    int OpenConversations() const;  // opened and not closed

    bool Available() const override { return true; }
    std::unique_ptr<TDdeConversation> OpenConversation(const std::string& service,
                                                       const std::string& topic) override;

    struct TServed {
        std::string Topic;
        std::vector<std::string> Items;
        bool AfterLaunch = false;
    };
    struct TAdvise {
        std::string Service, Item;
        std::function<void(const std::string&)> OnChange;
        bool Open = true;
    };

  private:
    class TConversation;
    std::map<std::string, TServed> services_;  // by folded service name
    // Shared with the conversations, so that one closed after the server is gone is harmless.
    std::shared_ptr<std::vector<std::shared_ptr<TAdvise>>> advises_;
    std::shared_ptr<int> openCount_;
    bool launched_ = false;
    int openAttempts_ = 0;
};
