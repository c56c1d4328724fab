#pragma once

#include "chat/engine/ChatTurnPage.h"

#include <QString>
#include <QStringList>

#include <optional>

// What other areas add to a chat request: voice mode (composer), the cloud PC consent (chat
// panel), the page in view (web host) and the capabilities the skill store announces. Each is
// its own port so that each area binds what it owns; without one the request goes without it.
class ChatVoiceMode {
 public:
  virtual ~ChatVoiceMode() = default;
  virtual bool isVoiceMode() const = 0;
};

class NullChatVoiceMode final : public ChatVoiceMode {
 public:
  bool isVoiceMode() const override { return false; }
};

class CloudPCConsentSource {
 public:
  virtual ~CloudPCConsentSource() = default;
  // The user's stored consent for the session (none until the user answered).
  virtual std::optional<bool> consent(const QString& sessionId) const = 0;
};

class NullCloudPCConsentSource final : public CloudPCConsentSource {
 public:
  std::optional<bool> consent(const QString&) const override { return std::nullopt; }
};

class ChatPageInView {
 public:
  virtual ~ChatPageInView() = default;
  // The page in view whose tools the agent may call (none without one).
  virtual std::optional<ChatTurnPage> currentPage() const = 0;
};

class NullChatPageInView final : public ChatPageInView {
 public:
  std::optional<ChatTurnPage> currentPage() const override { return std::nullopt; }
};

class ClientCapabilitySource {
 public:
  virtual ~ClientCapabilitySource() = default;
  // The capabilities the register frame announces after the fixed ones.
  virtual QStringList extraCapabilities() const = 0;
};

class NullClientCapabilitySource final : public ClientCapabilitySource {
 public:
  QStringList extraCapabilities() const override { return {}; }
};
