#include "chat/engine/ContentBlock.h"

#include <utility>

ContentBlock ContentBlock::makeText(const QString& text) {
  return {.type = ContentBlockType::text, .text = text};
}

ContentBlock ContentBlock::makeThinking(const QString& text) {
  return {.type = ContentBlockType::thinking, .text = text};
}

ContentBlock ContentBlock::makeTool(const ThinkingStep& step) {
  return {.type = ContentBlockType::tool, .toolStep = step};
}

ContentBlock ContentBlock::makeConfirmAction(const ConfirmActionData& card) {
  return {.type = ContentBlockType::confirmAction, .confirmAction = card};
}

ContentBlock ContentBlock::makeFileChange(const FileChangeData& change) {
  return {.type = ContentBlockType::fileChange, .fileChange = change};
}

ContentBlock ContentBlock::makeHeldChanges(const HeldChangesData& held) {
  return {.type = ContentBlockType::heldChanges, .heldChanges = held};
}

bool ContentBlock::hasRunningToolStep() const {
  return toolStep && toolStep->status == StepStatus::running;
}

int ContentBlock::finishRunningToolSteps(QList<ContentBlock>& blocks, StepStatus status, bool fill,
                                         const QDateTime& now) {
  int changed = 0;
  for (qsizetype i = 0; i < blocks.size(); ++i) {
    if (!std::as_const(blocks)[i].hasRunningToolStep()) continue;
    blocks[i].toolStep->finish(status, fill, now);
    ++changed;
  }
  return changed;
}

QList<ContentBlock> ContentBlock::settledForDisplay(const QList<ContentBlock>& blocks) {
  QList<ContentBlock> settled = blocks;
  for (qsizetype i = 0; i < settled.size(); ++i) {
    if (std::as_const(settled)[i].hasRunningToolStep()) {
      settled[i].toolStep->status = StepStatus::completed;
    }
  }
  return settled;
}
