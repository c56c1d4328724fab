#include "chat/engine/StreamAppend.h"

namespace {

void streamExtendOrAdd(QList<ContentBlock>& blocks, ContentBlockType type, const QString& text) {
  if (!blocks.isEmpty() && blocks.constLast().type == type) {
    blocks.last().text += text;
  } else {
    blocks.append({.type = type, .text = text});
  }
}

}  // namespace

namespace StreamAppend {

void text(QList<ContentBlock>& blocks, const QString& text) {
  streamExtendOrAdd(blocks, ContentBlockType::text, text);
}

void thinking(QList<ContentBlock>& blocks, const QString& text) {
  streamExtendOrAdd(blocks, ContentBlockType::thinking, text);
}

void thinkingStep(QList<ThinkingStep>& steps, const QString& text, const QDateTime& now) {
  if (!steps.isEmpty() && steps.constLast().type == ThinkingStepType::thinking) {
    steps.last().content += text;
    return;
  }
  ThinkingStep step;
  step.type = ThinkingStepType::thinking;
  step.content = text;
  step.status = StepStatus::completed;
  step.timestamp = now;
  steps.append(step);
}

}  // namespace StreamAppend
