#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/MessageRowParts.h"
#include "app/wiring/Chat.h"

#include "chat/engine/ChatEngine.h"
#include "chat/engine/ToolDisplayTable.h"
#include "chat/list/ChatBubbleItems.h"
#include "chat/list/ChatMessagesScrollView.h"
#include "chat/list/ChatRowParts.h"
#include "chat/render/ChatMarkdownView.h"
#include "chat/sessions/ConversationService.h"
#include "chat/ui/AttachmentOpener.h"
#include "chat/ui/ChatImageThumbnail.h"
#include "chat/ui/ChatMarkdownImageView.h"
#include "chat/ui/ChatTableCellImageProvider.h"
#include "chat/ui/LongMessageFold.h"
#include "chat/ui/LongMessageFoldViews.h"
#include "chat/ui/LongTextReaderWindow.h"
#include "chat/ui/MessageActionsFooter.h"
#include "chat/ui/MessageRowKit.h"
#include "chat/ui/SentAttachmentCard.h"
#include "platform/SystemAppearance.h"
#include "state/AppState.h"
#include "ui/KitMenu.h"
#include "ui/SemanticColors.h"
#include "ui/ThemeManager.h"
#include "workspace/projects/ProjectSnapshotService.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// A row piece rebuilt from the row's inputs whenever the row's message changes; it hides while
// the build gives nothing.
class BuiltRowPiece : public ChatRowPiece {
 public:
  using Build = std::function<QWidget*(const ChatRowInputs&, QWidget* parent)>;

  BuiltRowPiece(Build build, QWidget* parent) : ChatRowPiece(parent), build_(std::move(build)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
  }

  void setRow(const ChatRowInputs& inputs) override {
    if (last_ && last_->sameRow(inputs)) return;
    last_ = inputs;
    delete content_;
    content_ = build_(inputs, this);
    if (content_) layout_->addWidget(content_);
    setVisible(content_ != nullptr);
  }

 private:
  Build build_;
  QVBoxLayout* layout_;
  QWidget* content_ = nullptr;
  std::optional<ChatRowInputs> last_;
};

// The images and files a message carries, one under the other at the row's side: a decoded
// image as a thumbnail that opens the lightbox, any other file as a card that opens it.
QWidget* sentAttachmentCards(const MessageRowKit& kit, const ChatRowInputs& inputs,
                             QWidget* parent) {
  const bool user = inputs.message.role != ChatMessage::Role::assistant;
  // Images that went into rows of the reply's tables show there instead.
  const QSet<QString> placed = ChatBubbleItems::tablePlacement(inputs.message).placed;
  QWidget* cards = nullptr;
  QVBoxLayout* stack = nullptr;
  for (const MessageAttachment& attachment : inputs.message.images) {
    if (placed.contains(attachment.image.id)) continue;
    if (!cards) {
      cards = new QWidget(parent);
      stack = new QVBoxLayout(cards);
      stack->setContentsMargins(0, 0, 0, 0);
      stack->setSpacing(6);
    }
    const Qt::Alignment side = user ? Qt::AlignRight : Qt::AlignLeft;
    if (attachment.preview && !attachment.preview->isNull()) {
      stack->addWidget(
          new ChatImageThumbnail(attachment.image, *attachment.preview, kit.images, cards), 0,
          side);
      continue;
    }
    auto* card = new SentAttachmentCard(attachment.image, kit.theme, cards);
    QObject::connect(card, &SentAttachmentCard::openRequested, cards,
                     [&opener = kit.opener](const MessageImage& image) { opener.open(image); });
    stack->addWidget(card, 0, side);
  }
  return cards;
}

// Under a finished message: its time, the actions and the context menu of the row.
QWidget* messageFooter(const MessageRowKit& kit, const ChatRowInputs& inputs,
                       const std::shared_ptr<CardOutcomes>& cards, QWidget* parent) {
  if (inputs.message.isStreaming) return nullptr;
  auto* footer =
      new MessageActionsFooter({.message = inputs.message,
                                .isLastAssistant = inputs.isLastAssistant,
                                .activeAgentId = inputs.activeAgentId,
                                .timeText = ChatBubbleItems::timestampText(
                                    inputs.message.timestamp, QDateTime::currentDateTimeUtc()),
                                .cardOutcomes = cards},
                               kit.theme, kit.actions, kit.models, parent);
  if (QWidget* row = parent->parentWidget()) {
    footer->watchHover(row);
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::disconnect(row, &QWidget::customContextMenuRequested, nullptr, nullptr);
    QObject::connect(row, &QWidget::customContextMenuRequested, footer, [footer, row](QPoint) {
      KitMenu* menu = footer->makeMenu(row);
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->popupAt(footer);
    });
  }
  return footer;
}

// A Markdown image of a reply on a line of its own, within `maxEdge` px.
QWidget* markdownImage(const MessageRowKit& kit, const QString& url, qreal maxEdge,
                       QWidget* parent) {
  return new ChatMarkdownImageView(url, maxEdge, kit.images, parent);
}

// A Markdown image in a table cell of a reply: a thumbnail, or a placeholder without an address.
QWidget* tableCellImage(const MessageRowKit& kit, const QString& url, QWidget* parent) {
  return ChatTableCellImageProvider(kit.images)
      .makeView(url.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(url)),
                SemanticColors::forDarkMode(kit.theme.isDarkMode()).textSecondary, parent);
}

// A long text folded to its preview (the user's expands in place, the assistant's opens the
// reader window); none for a short one, which the row draws itself. Links to the app go to
// `route`.
ChatRowParts::Maker foldedText(const MessageRowKit& kit, bool user,
                               std::function<void(const QUrl&)> route) {
  // A reply's text with the images that went into its tables.
  const auto shownText = [user](const ChatMessage& message) {
    return user ? message.text
                : ChatBubbleItems::tablePlacement(message).messageText.value_or(message.text);
  };
  return [&kit, user, route, shownText](const ChatRowInputs& inputs,
                                        QWidget* parent) -> ChatRowPiece* {
    const auto& limits = user ? LongMessageFold::userLimits : LongMessageFold::assistantLimits;
    if (!LongMessageFold::foldedPreview(shownText(inputs.message), limits)) return nullptr;
    return new BuiltRowPiece(
        [&kit, user, &limits, route, shownText](const ChatRowInputs& row,
                                                QWidget* host) -> QWidget* {
          const ChatMessage& message = row.message;
          const std::optional<QString> preview =
              LongMessageFold::foldedPreview(shownText(message), limits);
          if (!preview) {
            if (!user) return nullptr;
            QWidget* text = makeUserMessageText(message.text, message.isStreaming, kit.renderCache,
                                                kit.theme, host);
            if (auto* view = qobject_cast<ChatMarkdownView*>(text))
              QObject::connect(view, &ChatMarkdownView::routeRequested, view, route);
            return text;
          }
          if (user) {
            auto* folded =
                new ChatUserFoldableText(message.id, message.text, *preview, message.isStreaming,
                                         kit.expanded, kit.renderCache, kit.theme, host);
            QObject::connect(folded, &ChatUserFoldableText::routeRequested, folded, route);
            return folded;
          }
          auto* folded = new ChatAssistantFoldedText(
              shownText(message), *preview, message.isStreaming, kit.theme.currentTheme().text,
              kit.renderCache, kit.theme,
              [&reader = kit.reader](const QString& whole) { reader.open(whole); }, host);
          folded->setImageMakers(
              [&kit](const QString& url, qreal maxEdge, QWidget* parent) {
                return markdownImage(kit, url, maxEdge, parent);
              },
              [&kit](const QString& url, QWidget* parent) {
                return tableCellImage(kit, url, parent);
              });
          QObject::connect(folded, &ChatAssistantFoldedText::routeRequested, folded, route);
          return folded;
        },
        parent);
  };
}

}  // namespace

namespace Wiring {

QWidget* makeMessageList(AppServices& services) {
  AppState& state = services.state();
  const QPointer<AppState> guardedState(&state);
  const QPointer<ToolDisplayTable> toolDisplay(&services.toolDisplay());
  const MessageRowKit& kit = services.features().messageRows().kit;
  const ChatRowContext context{
      .theme = services.theme(),
      .appearance = SystemAppearance::shared(),
      .renderCache = services.markdownCache(),
      .toolDisplay =
          [toolDisplay](const QString& toolName) {
            return toolDisplay ? toolDisplay->forTool(toolName) : ToolDisplay::fallback();
          },
      .engine = &services.chatEngine(),
      .snapshots = &ProjectSnapshotService::shared(),
      .neighbours = services.features().messageRows().rows,
      .openLongTextReader = [&kit](const QString& text) { kit.reader.open(text); },
      .makeMarkdownImage =
          [&kit](const QString& url, qreal maxEdge, QWidget* parent) {
            return markdownImage(kit, url, maxEdge, parent);
          },
      .makeTableCellImage = [&kit](const QString& url,
                                   QWidget* parent) { return tableCellImage(kit, url, parent); },
      // The book the engine answers by, so a column built anew shows the cards as the user left
      // them.
      .cardOutcomes = services.cardOutcomes(),
  };
  ChatRowParts parts;
  parts.attachments = [&kit](const ChatRowInputs&, QWidget* parent) -> ChatRowPiece* {
    return new BuiltRowPiece([&kit](const ChatRowInputs& row,
                                    QWidget* host) { return sentAttachmentCards(kit, row, host); },
                             parent);
  };
  parts.footer = [&kit, cards = context.cardOutcomes](const ChatRowInputs&,
                                                      QWidget* parent) -> ChatRowPiece* {
    return new BuiltRowPiece(
        [&kit, cards](const ChatRowInputs& row, QWidget* host) {
          return messageFooter(kit, row, cards, host);
        },
        parent);
  };
  const auto route = [neighbours = context.neighbours](const QUrl& link) {
    neighbours->links->routeLink(link);
  };
  parts.userText = foldedText(kit, true, route);
  parts.assistantText = foldedText(kit, false, route);
  parts.userName = [guardedState] {
    return guardedState ? guardedState->userName() : std::nullopt;
  };
  auto* list = new ChatMessagesScrollView(services.chatEngine(), context, std::move(parts));
  const QPointer<ConversationService> conversations(&services.conversations());
  list->setLoadOlder([conversations] {
    if (conversations) conversations->loadMoreMessages();
  });
  list->setActiveAgentId(state.activeAgentId());
  QObject::connect(&state, &AppState::activeAgentIdChanged, list,
                   [list, guardedState] { list->setActiveAgentId(guardedState->activeAgentId()); });
  return list;
}

}  // namespace Wiring
