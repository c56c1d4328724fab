#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/engine/FreeformMeta.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Small pieces the chat's message row relies on: the note of a data answer's badge, the
// equality that lets the list skip redrawing an unchanged row, and the copy feedback flag.
namespace MessageRowSupport {

// The tooltip of the "AI汇算 · 仅供参考" badge: a fixed first line, then the first
// provenance's definition, time range, scope and permission note where present.
QString freeformMetaLines(const QList<FreeformMeta::Provenance>& provenances);

// What decides whether a row must be drawn again: its message, whether it is the last
// assistant message, and the active expert. Hover and copy feedback take no part.
struct RowIdentity {
  ChatMessage message;
  bool isLastAssistant = false;
  std::optional<QString> activeAgentId;

  friend bool operator==(const RowIdentity&, const RowIdentity&) = default;
};

}  // namespace MessageRowSupport

// The "copied" mark of a row's copy controls: set at every copy and cleared by that copy's own
// reset 1.5 s later; a reset is never cancelled, so after two quick copies the mark clears 1.5 s
// after the first.
class CopyFeedback : public QObject {
  Q_OBJECT

 public:
  static constexpr int resetMSecs = 1500;

  // `schedule` runs a step after a delay on the main thread (a single-shot timer by default).
  using Schedule = std::function<void(int msecs, std::function<void()> step)>;
  explicit CopyFeedback(Schedule schedule = {}, QObject* parent = nullptr);

  // Puts `text` on the clipboard as plain text and starts the feedback.
  void copy(const QString& text);
  bool copied() const { return copied_; }

 Q_SIGNALS:
  void copiedChanged(bool copied);

 private:
  void setCopied(bool copied);

  Schedule schedule_;
  bool copied_ = false;
};
