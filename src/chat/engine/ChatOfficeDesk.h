#pragma once

#include <QString>

#include <functional>
#include <optional>

// What the engine asks of the office workspace before a send: whether an editor is open, and
// the open documents' context for the turn. Without it no turn waits for office context.
class ChatOfficeDesk {
 public:
  virtual ~ChatOfficeDesk() = default;

  // Whether an office editor is open (one that was not closed).
  virtual bool hasOpenEditor() const = 0;
  // The open documents' context block for a send of `sessionId`, delivered once to `done` on
  // the main thread; `stillWanted` tells whether the send still goes out.
  virtual void contextForSend(const QString& sessionId, std::function<bool()> stillWanted,
                              std::function<void(const std::optional<QString>& context)> done) = 0;
};

class NullChatOfficeDesk final : public ChatOfficeDesk {
 public:
  bool hasOpenEditor() const override { return false; }
  void contextForSend(const QString&, std::function<bool()>,
                      std::function<void(const std::optional<QString>&)> done) override {
    done(std::nullopt);
  }
};
