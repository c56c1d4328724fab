#include "chat/list/ChatBubbleView.h"

#include "chat/list/ChatBubbleItems.h"
#include "chat/list/LiveStatusLine.h"
#include "chat/render/ChatMarkdownView.h"
#include "chat/ui/AIBlockText.h"
#include "chat/ui/ActivityTrackView.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/ConfirmActionCard.h"
#include "chat/ui/FileChangeCard.h"
#include "chat/ui/HeldChangesCard.h"
#include "chat/ui/LongMessageFoldViews.h"
#include "ui/AppFont.h"
#include "ui/ComposerColors.h"
#include "ui/KitLayout.h"
#include "ui/RoundedFill.h"
#include "ui/SemanticColors.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int avatarSize = 30;
constexpr int cardMaxWidth = 360;

// The names of a message's images and files, until the attachment cards are built.
class PlainAttachments : public ChatRowPiece {
 public:
  explicit PlainAttachments(QWidget* parent) : ChatRowPiece(parent), label_(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_->setFont(appFont(13));
    label_->setWordWrap(true);
    layout->addWidget(label_);
  }
  void setRow(const ChatRowInputs& inputs) override {
    QStringList names;
    for (const MessageAttachment& image : inputs.message.images)
      names.append(QStringLiteral("📎 ") + image.image.fileName.value_or(QStringLiteral("附件")));
    label_->setText(names.join(u'\n'));
    setVisible(!names.isEmpty());
  }

 private:
  QLabel* label_;
};

// The user's text in its rounded bubble, at most 72 % of the list's width: inline Markdown, so
// its links open as in a reply ("velto://" ones through the app's router).
class UserBubbleText : public ChatRowPiece {
 public:
  UserBubbleText(const ChatRowContext& context, QWidget* parent)
      : ChatRowPiece(parent), context_(context), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(16, 12, 16, 12);
    setMinimumWidth(44);
    QObject::connect(&context_.theme, &ThemeManager::themeChanged, this, [this] {
      rebuild();
      update();
    });
  }
  void setRow(const ChatRowInputs& inputs) override {
    const ChatMessage& m = inputs.message;
    const QString text = m.text.isEmpty() && m.isStreaming ? QStringLiteral("…") : m.text;
    if (!text_ || text != shown_ || m.isStreaming != streaming_) {
      shown_ = text;
      streaming_ = m.isStreaming;
      rebuild();
    }
    setVisible(!m.text.isEmpty() || m.images.isEmpty());
    maxWidth_ = inputs.availableWidth > 0 ? int(inputs.availableWidth * 0.72) : QWIDGETSIZE_MAX;
    setMaximumWidth(maxWidth_);
    updateGeometry();
  }
  QSize sizeHint() const override {
    // As wide as the longest line, within the limit; the height follows the width.
    int widest = 0;
    if (auto* markdown = qobject_cast<ChatMarkdownView*>(text_)) {
      widest = markdown->naturalWidth();
    } else if (text_) {
      const QFontMetrics metrics(text_->font());
      for (const QString& line : shown_.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const int width = std::min(std::max(widest + 32 + 2, 44), maxWidth_);
    return {width, heightForWidth(width)};
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    return (text_ ? text_->heightForWidth(std::max(1, width - 32)) : 0) + 24;
  }
  QSize minimumSizeHint() const override { return {44, 0}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    fillRoundedRect(painter, QRectF(rect()), 8,
                    ComposerColors::forDarkMode(context_.theme.isDarkMode()).userBubble);
  }

 private:
  void rebuild() {
    delete text_;
    text_ = makeUserMessageText(shown_, streaming_, context_.renderCache, context_.theme, this);
    if (auto* markdown = qobject_cast<ChatMarkdownView*>(text_))
      QObject::connect(markdown, &ChatMarkdownView::routeRequested, this,
                       [this](const QUrl& link) { context_.neighbours->links->routeLink(link); });
    layout_->addWidget(text_);
    updateGeometry();
  }

  const ChatRowContext& context_;
  QVBoxLayout* layout_;
  QWidget* text_ = nullptr;
  QString shown_;
  bool streaming_ = false;
  int maxWidth_ = QWIDGETSIZE_MAX;
};

// An assistant reply without content blocks: its text, revealed while it streams.
class AssistantPlainText : public ChatRowPiece {
 public:
  AssistantPlainText(const ChatRowContext& context, QWidget* parent)
      : ChatRowPiece(parent), context_(context) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    text_ = new AIBlockText({}, false, context_.theme.currentTheme().text, context_, this);
    layout->addWidget(text_);
    setMinimumWidth(44);
    QObject::connect(&context_.theme, &ThemeManager::themeChanged, this,
                     [this] { text_->setTextColor(context_.theme.currentTheme().text); });
  }
  void setRow(const ChatRowInputs& inputs) override {
    const ChatMessage& m = inputs.message;
    // With images and no text only the images show.
    setVisible(!(m.text.isEmpty() && !m.images.isEmpty()));
    text_->setInputs(ChatBubbleItems::tablePlacement(m).messageText.value_or(m.text),
                     m.isStreaming);
  }

 private:
  const ChatRowContext& context_;
  AIBlockText* text_;
};

// The time of a finished message, until the footer with the message actions is built.
class PlainFooter : public ChatRowPiece {
 public:
  PlainFooter(const ChatRowContext& context, QWidget* parent)
      : ChatRowPiece(parent), context_(context), label_(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 0, 0);
    label_->setFont(appFont(12));
    layout->addWidget(label_);
    QObject::connect(&context_.theme, &ThemeManager::themeChanged, this, [this] { restyle(); });
    restyle();
  }
  void setRow(const ChatRowInputs& inputs) override {
    label_->setText(ChatBubbleItems::timestampText(inputs.message.timestamp, context_.now()));
  }

 private:
  void restyle() {
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText,
                     SemanticColors::forDarkMode(context_.theme.isDarkMode()).textSecondary);
    label_->setPalette(palette);
  }

  const ChatRowContext& context_;
  QLabel* label_;
};

// The round-cornered 30 px avatar: the assistant's mark, or the user's initial.
class AvatarView : public QWidget {
 public:
  AvatarView(bool user, const ChatRowContext& context, std::function<QString()> initial,
             QWidget* parent)
      : QWidget(parent), user_(user), context_(context), initial_(std::move(initial)) {
    setFixedSize(avatarSize, avatarSize + 2);
    QObject::connect(&context_.theme, &ThemeManager::themeChanged, this,
                     qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 2, avatarSize, avatarSize);
    QPainterPath clip;
    clip.addRoundedRect(box, 8, 8);
    painter.setClipPath(clip);
    const QColor primary = context_.theme.currentTheme().primary;
    if (user_) {
      QColor fill = primary;
      fill.setAlphaF(0.18);
      painter.fillRect(box, fill);
      painter.setPen(primary);
      painter.setFont(appFont(13, QFont::DemiBold));
      painter.drawText(box, Qt::AlignCenter, initial_());
    } else {
      QLinearGradient gradient(box.topLeft(), box.bottomRight());
      gradient.setColorAt(0, primary.lighter(125));
      gradient.setColorAt(1, primary);
      painter.fillRect(box, gradient);
      painter.setPen(Qt::white);
      painter.setFont(appFont(15, QFont::Bold));
      painter.drawText(box, Qt::AlignCenter, QStringLiteral("V"));
    }
  }

 private:
  bool user_;
  const ChatRowContext& context_;
  std::function<QString()> initial_;
};

// A piece at its own width on one side of the column. A line of its own rather than an
// alignment, so the piece's height is measured at the width it gets.
QHBoxLayout* besideSpace(QWidget* piece, bool trailing) {
  auto* line = kitRow(nullptr, {}, 0);
  if (trailing) line->addStretch(1);
  line->addWidget(piece);
  if (!trailing) line->addStretch(1);
  return line;
}

// A card at most 360 px wide at the leading edge of the reply.
QWidget* cardSlot(QWidget* card, QWidget* parent) {
  auto* slot = new QWidget(parent);
  card->setParent(slot);
  card->setMaximumWidth(cardMaxWidth);
  slot->setLayout(besideSpace(card, false));
  return slot;
}

ChatRowPiece* make(const ChatRowParts::Maker& maker, const ChatRowInputs& inputs, QWidget* parent,
                   const std::function<ChatRowPiece*()>& fallback) {
  ChatRowPiece* piece = maker ? maker(inputs, parent) : nullptr;
  return piece ? piece : fallback();
}

}  // namespace

ChatBubbleView::ChatBubbleView(const ChatRowInputs& inputs, const ChatRowContext& context,
                               const ChatRowParts& parts, QWidget* parent)
    : QWidget(parent), inputs_(inputs), context_(context), parts_(parts) {
  // The row paints nothing of its own: a row that grows (a streaming reply) repaints only its
  // new part and the pieces that changed, not every piece on screen.
  setAttribute(Qt::WA_StaticContents);
  const bool user = inputs_.message.role == ChatMessage::Role::user;
  auto* row = kitRow(this, {4, 0, 4, 0}, 8);
  column_ = kitColumn(nullptr, {}, 4);

  attachments_ =
      make(parts_.attachments, inputs_, this, [this] { return new PlainAttachments(this); });
  column_->addLayout(besideSpace(attachments_, user));
  if (user) {
    textPiece_ =
        make(parts_.userText, inputs_, this, [this] { return new UserBubbleText(context_, this); });
    column_->addLayout(besideSpace(textPiece_, true));
  } else {
    textPiece_ = make(parts_.assistantText, inputs_, this,
                      [this] { return new AssistantPlainText(context_, this); });
    column_->addWidget(textPiece_);
    itemsHost_ = new QWidget(this);
    itemsHost_->setAttribute(Qt::WA_StaticContents);
    itemsLayout_ = kitColumn(itemsHost_, {}, 10);
    column_->addWidget(itemsHost_);
    // The reply's texts were given the theme's text colour when made; a streaming one draws its
    // unfinished line in it.
    connect(&context_.theme, &ThemeManager::themeChanged, this, [this] {
      for (QWidget* view : std::as_const(views_))
        if (auto* text = qobject_cast<AIBlockText*>(view))
          text->setTextColor(context_.theme.currentTheme().text);
    });
  }
  footer_ = make(parts_.footer, inputs_, this, [this] { return new PlainFooter(context_, this); });
  column_->addLayout(besideSpace(footer_, user));

  if (user) {
    row->addStretch(1);
    row->addLayout(column_, 100);
    row->addWidget(makeAvatar(true), 0, Qt::AlignTop);
  } else {
    row->addWidget(makeAvatar(false), 0, Qt::AlignTop);
    row->addLayout(column_, 100);
    row->addSpacing(40);
  }
  refresh();
}

QWidget* ChatBubbleView::makeAvatar(bool user) {
  auto initial = [this] {
    const QString name = parts_.userName ? parts_.userName().value_or(QString()) : QString();
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
  };
  return new AvatarView(user, context_, initial, this);
}

void ChatBubbleView::setInputs(const ChatRowInputs& inputs) {
  const bool same = inputs.sameRow(inputs_);
  const bool widthChanged = inputs.availableWidth != inputs_.availableWidth;
  inputs_ = inputs;
  if (!same || widthChanged) refresh();
}

int ChatBubbleView::heightForWidth(int width) const {
  QLayout* rows = layout();
  return rows->hasHeightForWidth() ? rows->totalHeightForWidth(width)
                                   : rows->totalSizeHint().height();
}

QSize ChatBubbleView::sizeHint() const {
  const int width = inputs_.availableWidth > 0 ? inputs_.availableWidth : 600;
  return {width, heightForWidth(width)};
}

void ChatBubbleView::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  inputs_.hovered = true;
  footer_->setRow(inputs_);
}

void ChatBubbleView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  inputs_.hovered = false;
  footer_->setRow(inputs_);
}

void ChatBubbleView::refresh() {
  const ChatMessage& m = inputs_.message;
  attachments_->setRow(inputs_);
  const bool itemized = m.role == ChatMessage::Role::assistant && !m.contentBlocks.isEmpty();
  if (itemized) {
    textPiece_->hide();
    itemsHost_->show();
    refreshItems();
  } else {
    if (itemsHost_) itemsHost_->hide();
    textPiece_->setRow(inputs_);
  }
  if (m.isStreaming) {
    footer_->hide();
    const bool showLine = !ChatBubbleItems::hasLiveActivity(m);
    if (showLine && !liveLine_) {
      liveLine_ = new LiveStatusLine(m, context_, this);
      column_->addWidget(liveLine_);
    }
    if (liveLine_) {
      liveLine_->setMessage(m);
      liveLine_->setVisible(showLine);
    }
  } else {
    delete liveLine_;
    liveLine_ = nullptr;
    footer_->setRow(inputs_);
    footer_->show();
  }
}

namespace {

// The agent writes blank lines around its tool calls; between the items of a row they would
// only add empty space. A streaming text keeps its end, where the reveal finds finished lines.
QString withoutOuterBlankLines(const QString& text, bool streaming) {
  qsizetype start = 0;
  while (start < text.size() && text[start].isSpace()) ++start;
  if (start == text.size()) return streaming ? text : QString();
  start = text.lastIndexOf(u'\n', start) + 1;
  qsizetype end = text.size();
  if (!streaming)
    while (end > start && text[end - 1].isSpace()) --end;
  return start == 0 && end == text.size() ? text : text.sliced(start, end - start);
}

}  // namespace

void ChatBubbleView::refreshItems() {
  const ChatMessage& m = inputs_.message;
  const QColor textColor = context_.theme.currentTheme().text;
  QHash<QString, QWidget*> kept;
  QList<QWidget*> ordered;
  const ChatTablePlacement placement = ChatBubbleItems::tablePlacement(m);
  for (const ChatRenderItem& item : ChatBubbleItems::renderItems(m)) {
    QWidget* view = views_.take(item.id);
    switch (item.kind) {
      case ChatRenderItem::Kind::text: {
        const ContentBlock& block = item.blocks.constFirst();
        const bool streaming = item.isLast && m.isStreaming;
        const QString shown =
            withoutOuterBlankLines(placement.blockTexts.value(block.id, block.text), streaming);
        if (auto* text = qobject_cast<AIBlockText*>(view)) {
          text->setInputs(shown, streaming);
        } else {
          delete view;
          view = new AIBlockText(shown, streaming, textColor, context_, itemsHost_);
        }
        break;
      }
      case ChatRenderItem::Kind::activity:
        if (auto* track = qobject_cast<ActivityTrackView*>(view)) {
          track->setInputs(item.blocks, item.isLive);
        } else {
          delete view;
          view = new ActivityTrackView(item.blocks, item.isLive, inputs_.activeAgentId.has_value(),
                                       m.timestamp, inputs_.sessionId, context_, itemsHost_);
        }
        break;
      case ChatRenderItem::Kind::confirm: {
        const ContentBlock& block = item.blocks.constFirst();
        if (!view || !view->findChild<ConfirmActionCard*>()) {
          delete view;
          view = cardSlot(new ConfirmActionCard(*block.confirmAction, inputs_.sessionId, context_,
                                                ChatCardOutcomes::keyOf(block)),
                          itemsHost_);
        }
        view->findChild<ConfirmActionCard*>()->setPlace(block.cardFromHistory,
                                                        inputs_.isLastAssistant);
        break;
      }
      case ChatRenderItem::Kind::fileChange:
        if (!view || !view->findChild<FileChangeCard*>()) {
          delete view;
          const FileChangeData& change = *item.blocks.constFirst().fileChange;
          view = cardSlot(new FileChangeCard(change, context_,
                                             ChatCardOutcomes::keyOf(item.blocks.constFirst())),
                          itemsHost_);
        }
        break;
      case ChatRenderItem::Kind::heldChanges:
        if (!view || !view->findChild<HeldChangesCard*>()) {
          delete view;
          view = cardSlot(new HeldChangesCard(*item.blocks.constFirst().heldChanges, context_),
                          itemsHost_);
        }
        break;
    }
    kept.insert(item.id, view);
    ordered.append(view);
  }
  qDeleteAll(views_);
  views_ = kept;
  if (ordered == ordered_) return;
  ordered_ = ordered;
  for (int i = 0; i < ordered_.size(); ++i) {
    itemsLayout_->removeWidget(ordered_[i]);
    itemsLayout_->insertWidget(i, ordered_[i]);
    // Shown now rather than on the layout's next pass, so the row measures it at once.
    if (ordered_[i]->isHidden()) ordered_[i]->show();
  }
}
