#pragma once

#include "state/H5PreviewInfo.h"
#include "state/MessageImage.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

struct ParamPanelPush;

// What the engine asks of the app state: who is signed in, toasts, the H5 preview panel, the
// composer drafts and the day's usage. Without it nothing is shown and no draft is kept.
class ChatAppState {
 public:
  virtual ~ChatAppState() = default;

  virtual bool isSignedIn() const = 0;
  // A warning and an information toast shown for `duration`.
  virtual void warn(const QString& message, std::chrono::milliseconds duration) = 0;
  virtual void inform(const QString& message, std::chrono::milliseconds duration) = 0;
  // The H5 preview panel (none hides it).
  virtual void showH5Preview(const std::optional<H5PreviewInfo>& panel) = 0;
  // Whether a session has a composer draft, and keeping a text as its draft.
  virtual bool hasDraft(const QString& sessionId) const = 0;
  virtual void keepDraft(const QString& sessionId, const QString& text) = 0;
  // Keeps an unsent office-aware turn in the draft recovery of (scope, session).
  virtual void recoverOfficeDraft(const QString& scope, const QString& sessionId,
                                  const QString& text, const QList<MessageImage>& images) = 0;
  virtual void refreshTodayUsage() = 0;
  // Hands a skill's parameter panel to the composer of the session.
  virtual void showParamPanel(const ParamPanelPush& panel, const QString& sessionId) = 0;
};

class NullChatAppState final : public ChatAppState {
 public:
  bool isSignedIn() const override { return false; }
  void warn(const QString&, std::chrono::milliseconds) override {}
  void inform(const QString&, std::chrono::milliseconds) override {}
  void showH5Preview(const std::optional<H5PreviewInfo>&) override {}
  bool hasDraft(const QString&) const override { return false; }
  void keepDraft(const QString&, const QString&) override {}
  void recoverOfficeDraft(const QString&, const QString&, const QString&,
                          const QList<MessageImage>&) override {}
  void refreshTodayUsage() override {}
  void showParamPanel(const ParamPanelPush&, const QString&) override {}
};
