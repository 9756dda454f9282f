/*
 * Answers DDE requests from an in-memory table and passes published texts to the handlers advised
 * on them. Serve fills the table, OpenConversation checks it, and AdviseItem appends an entry to a
 * list that the server and its conversations share. Publish walks that list and calls the matching
 * handlers on the caller's thread. Names are folded before they are compared, so case makes no
 * difference.
 */
#include "platform/Dde.h"

#include <cctype>

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string Folded(const std::string& text) {
    std::string folded(text);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

}  // namespace

// Holds its own copy of the item list, taken at opening, so a later Serve or StopServing does not
// change what it offers.
class TScriptedDdeServer::TConversation final : public TDdeConversation {
  public:
    TConversation(std::string service, std::vector<std::string> items,
                  std::shared_ptr<std::vector<std::shared_ptr<TAdvise>>> advises,
                  std::shared_ptr<int> openCount)
        : service_(std::move(service)),
          items_(std::move(items)),
          advises_(std::move(advises)),
          openCount_(std::move(openCount)) {
        ++*openCount_;
    }
    ~TConversation() override { Close(); }

    bool AdviseItem(const std::string& item,
                    std::function<void(const std::string&)> onChange) override {
        if (closed_) return false;
        bool offered = false;
        for (const auto& i : items_) offered = offered || Folded(i) == Folded(item);
        if (!offered) return false;
        // Advising the same item twice adds two entries, and one Publish then raises both.
        auto advise = std::make_shared<TAdvise>();
        advise->Service = service_;
        advise->Item = Folded(item);
        advise->OnChange = std::move(onChange);
        advises_->push_back(advise);
        mine_.push_back(advise);
        return true;
    }

    void Close() override {
        // An explicit Close is followed by another from the destructor; this check keeps the open
        // count from dropping twice.
        if (closed_) return;
        closed_ = true;
        --*openCount_;
        for (auto& advise : mine_) advise->Open = false;
        mine_.clear();
    }

  private:
    std::string service_;
    std::vector<std::string> items_;
    std::shared_ptr<std::vector<std::shared_ptr<TAdvise>>> advises_;
    std::shared_ptr<int> openCount_;
    std::vector<std::shared_ptr<TAdvise>> mine_;
    bool closed_ = false;
};

TScriptedDdeServer::TScriptedDdeServer()
    : advises_(std::make_shared<std::vector<std::shared_ptr<TAdvise>>>()),
      openCount_(std::make_shared<int>(0)) {}

TScriptedDdeServer::~TScriptedDdeServer() = default;

void TScriptedDdeServer::Serve(const std::string& service, const std::string& topic,
                               std::vector<std::string> items, bool afterLaunch) {
    services_[Folded(service)] = TServed{topic, std::move(items), afterLaunch};
}

std::unique_ptr<TDdeConversation> TScriptedDdeServer::OpenConversation(const std::string& service,
                                                                       const std::string& topic) {
    // Counted before the checks, so refused attempts count too.
    ++openAttempts_;
    const auto s = services_.find(Folded(service));
    if (s == services_.end() || Folded(s->second.Topic) != Folded(topic)) return nullptr;
    if (s->second.AfterLaunch && !launched_) return nullptr;
    return std::make_unique<TConversation>(Folded(service), s->second.Items, advises_, openCount_);
}

int TScriptedDdeServer::Publish(const std::string& service, const std::string& item,
                                const std::string& text) {
    // A handler may open or close conversations: visit a copy of the list as it is now.
    const auto advises = *advises_;
    int raised = 0;
    for (const auto& advise : advises) {
        // The copied list points to the same entries, so a handler that closes another
        // conversation stops its events within this very pass.
        if (!advise->Open || advise->Service != Folded(service) || advise->Item != Folded(item)) {
            continue;
        }
        advise->OnChange(text);
        ++raised;
    }
    return raised;
}

int TScriptedDdeServer::OpenConversations() const { return *openCount_; }
