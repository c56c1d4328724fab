#pragma once

#include "chat/engine/ContentBlock.h"
#include "chat/engine/FreeformMeta.h"
#include "chat/engine/MessageAttachment.h"
#include "chat/engine/ThinkingStep.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One bubble of the chat. The UI redraws from lists of these while text streams in, so
// copies share their storage (every member is implicitly shared) and equality returns early
// on storage that two copies still share.
struct ChatMessage {
  enum class Role { user, assistant };

  QString id;
  Role role = Role::user;
  QString text;
  bool isStreaming = false;
  QList<ThinkingStep> thinkingSteps;
  QList<ContentBlock> contentBlocks;
  QDateTime timestamp = QDateTime::currentDateTimeUtc();
  QList<MessageAttachment> images;
  std::optional<double> elapsedSeconds;
  std::optional<QString> model;
  std::optional<QString> liveStatus;
  std::optional<FreeformMeta> freeformMeta;
  std::optional<QString> serverMsgId;
  int rating = 0;          // 1 helpful, -1 not helpful, 0 not rated
  bool stopped = false;    // the user stopped the reply before it ended
  bool truncated = false;  // the reply reached the size a reply may have and was cut there
  // The round ended without its answer (cut on every attempt, given up, refused): why, as the
  // chat told the user. What the reply had streamed stays beside it.
  std::optional<QString> failure;
  // How many times this machine sent the reply's round again on its own (a stream cut before
  // its end): a service that keeps each attempt holds the round that many times more.
  int resends = 0;
  // When the round began on the engine's monotonic clock, while it runs here; its "用时" is
  // measured from it, so a wall-clock jump changes nothing. Not kept, not compared.
  std::optional<qint64> startedAtMonotonicMSecs;

  static ChatMessage make(const QString& id, Role role, const QString& text, bool isStreaming,
                          const QList<MessageAttachment>& images = {});

  // Finishes the running tool steps of the blocks, then the running steps of the step list;
  // returns how many it changed.
  int finishAllRunningSteps(StepStatus status, bool fill, const QDateTime& now);
  // Ends the message: no longer streaming, every running step closed with its duration.
  void finishRunningSteps(StepStatus status, const QDateTime& now);
  // Closes running steps left behind in a message that no longer streams; 0 while it streams.
  int settleRunningStepsIfIdle(StepStatus status, const QDateTime& now);
  bool hasRunningSteps() const;
  // Sets the "用时" of a reply that ends now: from its monotonic start where it has one, else
  // from its time on the wall clock; never below 0.
  void stampElapsed(qint64 monotonicNowMSecs, const QDateTime& now);

  friend bool operator==(const ChatMessage& a, const ChatMessage& b);
};
