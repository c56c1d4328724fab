#include "chat/ui/AssistantReplyView.h"

#include "chat/ui/AIBlockText.h"
#include "chat/ui/ActivityTrackView.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/ConfirmActionCard.h"
#include "chat/ui/FileChangeCard.h"
#include "chat/ui/HeldChangesCard.h"
#include "ui/KitLayout.h"
#include "ui/ThemeManager.h"

#include <QVBoxLayout>

AssistantReplyView::AssistantReplyView(std::optional<QString> sessionId,
                                       const ChatRowContext& context, QWidget* parent)
    : QWidget(parent), sessionId_(std::move(sessionId)), context_(context) {
  layout_ = kitColumn(this, {}, 8);
}

void AssistantReplyView::setMessage(const ChatMessage& message, bool onNewestReply) {
  const QList<ContentBlock> blocks = message.isStreaming
                                         ? message.contentBlocks
                                         : ContentBlock::settledForDisplay(message.contentBlocks);
  const auto isActivity = [](const ContentBlock& block) {
    return block.type == ContentBlockType::thinking || block.toolStep.has_value();
  };
  qsizetype lastActivityStart = -1;
  for (qsizetype i = 0; i < blocks.size(); ++i)
    if (isActivity(blocks[i]) && (i == 0 || !isActivity(blocks[i - 1]))) lastActivityStart = i;
  // The run of activity that the turn is still working in: the last run, at the reply's end.
  const bool lastRunIsTail = !blocks.isEmpty() && isActivity(blocks.constLast());

  QHash<QString, QWidget*> kept;
  QList<QWidget*> ordered;
  const QColor textColor = context_.theme.currentTheme().text;
  for (qsizetype i = 0; i < blocks.size();) {
    const ContentBlock& block = blocks[i];
    QWidget* view = views_.take(block.id);
    if (isActivity(block)) {
      qsizetype end = i;
      while (end < blocks.size() && isActivity(blocks[end])) ++end;
      const QList<ContentBlock> run = blocks.sliced(i, end - i);
      const bool live = message.isStreaming && i == lastActivityStart && lastRunIsTail;
      if (auto* track = qobject_cast<ActivityTrackView*>(view)) {
        track->setInputs(run, live);
      } else {
        delete view;
        view =
            new ActivityTrackView(run, live, false, message.timestamp, sessionId_, context_, this);
      }
      i = end;
    } else if (block.confirmAction) {
      auto* card = qobject_cast<ConfirmActionCard*>(view);
      if (!card) {
        delete view;
        view = card = new ConfirmActionCard(*block.confirmAction, sessionId_, context_,
                                            ChatCardOutcomes::keyOf(block), this);
      }
      card->setPlace(block.cardFromHistory, onNewestReply);
      ++i;
    } else if (block.fileChange) {
      if (!qobject_cast<FileChangeCard*>(view)) {
        delete view;
        view =
            new FileChangeCard(*block.fileChange, context_, ChatCardOutcomes::keyOf(block), this);
      }
      ++i;
    } else if (block.heldChanges) {
      if (!qobject_cast<HeldChangesCard*>(view)) {
        delete view;
        view = new HeldChangesCard(*block.heldChanges, context_, this);
      }
      ++i;
    } else {
      const bool streaming = message.isStreaming && i == blocks.size() - 1;
      if (auto* text = qobject_cast<AIBlockText*>(view)) {
        text->setInputs(block.text, streaming);
      } else {
        delete view;
        view = new AIBlockText(block.text, streaming, textColor, context_, this);
      }
      ++i;
    }
    kept.insert(block.id, view);
    ordered.append(view);
  }
  qDeleteAll(views_);
  views_ = kept;
  ordered_ = ordered;
  for (int i = 0; i < ordered_.size(); ++i) {
    layout_->removeWidget(ordered_[i]);
    layout_->insertWidget(
        i, ordered_[i], 0,
        qobject_cast<ConfirmActionCard*>(ordered_[i]) ? Qt::AlignLeft : Qt::Alignment());
  }
}
