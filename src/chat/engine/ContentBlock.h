#pragma once

#include "chat/engine/ConfirmActionData.h"
#include "chat/engine/ContentBlockType.h"
#include "chat/engine/FileChangeData.h"
#include "chat/engine/HeldChangesData.h"
#include "chat/engine/ThinkingStep.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One piece of an assistant reply in display order. Exactly the member of its type is set:
// `toolStep` for a tool block, `confirmAction` for a card, `fileChange` for a file-change card,
// `heldChanges` for the card of a run's held changes, none for text and thinking.
struct ContentBlock {
  QString id = ThinkingStep::newId();
  ContentBlockType type = ContentBlockType::text;
  QString text = {};
  std::optional<ThinkingStep> toolStep = {};
  std::optional<ConfirmActionData> confirmAction = {};
  std::optional<FileChangeData> fileChange = {};
  std::optional<HeldChangesData> heldChanges = {};
  // Where a card arrived: its session (its outcome is kept under the session, the card's handle
  // and the action it asks for) and its message. The message may later take the service's id or
  // come back from the session cache; the card's place stays.
  QString cardSessionId = {};
  QString cardMessageId = {};
  // Drawn from the service's history, not streamed to this app: with no decision in the book,
  // nothing here vouches that it still waits.
  bool cardFromHistory = false;

  static ContentBlock makeText(const QString& text);
  static ContentBlock makeThinking(const QString& text);
  static ContentBlock makeTool(const ThinkingStep& step);
  static ContentBlock makeConfirmAction(const ConfirmActionData& card);
  static ContentBlock makeFileChange(const FileChangeData& change);
  static ContentBlock makeHeldChanges(const HeldChangesData& held);

  // Finishes the tool steps that still run; returns how many it changed.
  static int finishRunningToolSteps(QList<ContentBlock>& blocks, StepStatus status, bool fill,
                                    const QDateTime& now);

  // The blocks as a finished message shows them: running tool steps read completed. The same
  // list comes back, still shared, when no tool step runs.
  static QList<ContentBlock> settledForDisplay(const QList<ContentBlock>& blocks);

  bool hasRunningToolStep() const;

  friend bool operator==(const ContentBlock&, const ContentBlock&) = default;
};
