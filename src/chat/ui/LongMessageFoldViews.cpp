#include "chat/ui/LongMessageFoldViews.h"

#include "chat/render/ChatMarkdownView.h"
#include "chat/render/MarkdownBlockLines.h"
#include "chat/render/MarkdownDocumentBuilder.h"
#include "chat/render/MarkdownPrepass.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/render/MarkdownTheme.h"
#include "chat/ui/AIBlockText.h"
#include "ui/AppFont.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/KitText.h"
#include "ui/SemanticColors.h"
#include "ui/ThemeManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A link under the message: the kit's text button.
KitButton* linkButton(const QString& title, QWidget* parent) {
  auto* button = new KitButton(title, KitButton::Kind::text, parent);
  button->setButtonSize(KitButton::Size::small);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

QWidget* makeUserMessageText(const QString& text, bool isStreaming, MarkdownRenderCache& cache,
                             const ThemeManager& theme, QWidget* parent) {
  const MarkdownTheme& look = MarkdownTheme::forDarkMode(theme.isDarkMode());
  if (!isStreaming) {
    if (auto attributed = MarkdownPrepass::inlineMarkdownAttributed(text)) {
      MarkdownBlockLines::compactBlankLines(*attributed);
      MarkdownPrepared prepared;
      prepared.document = MarkdownDocumentBuilder::makeDocument(look);
      MarkdownDocumentBuilder(*prepared.document, look, cache.highlighter())
          .appendAttributed(*attributed);
      prepared.inlineAttributed = attributed;
      prepared.selectableAttributed = attributed;
      auto* view = new ChatMarkdownView(parent);
      view->setPrepared(std::move(prepared));
      return view;
    }
  }
  QLabel* label = kitLabel(text, look.body, look.text, parent, true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

ChatUserFoldableText::ChatUserFoldableText(const QString& messageId, const QString& text,
                                           const QString& preview, bool isStreaming,
                                           LongMessageFold::ExpandedIds& expanded,
                                           MarkdownRenderCache& cache, const ThemeManager& theme,
                                           QWidget* parent)
    : QWidget(parent),
      messageId_(messageId),
      text_(text),
      preview_(preview),
      isStreaming_(isStreaming),
      ids_(expanded),
      cache_(cache),
      theme_(theme),
      expanded_(expanded.contains(messageId)),
      toggle_(linkButton({}, this)) {
  auto* layout = kitColumn(this, {}, 8);
  layout->addWidget(toggle_, 0, Qt::AlignLeft);
  connect(toggle_, &QAbstractButton::clicked, this, &ChatUserFoldableText::toggle);
  rebuild();
}

void ChatUserFoldableText::toggle() {
  expanded_ = !expanded_;
  ids_.set(messageId_, expanded_);
  rebuild();
  Q_EMIT expandedChanged(expanded_);
}

void ChatUserFoldableText::rebuild() {
  delete body_;
  body_ = makeUserMessageText(expanded_ ? text_ : preview_, isStreaming_, cache_, theme_, this);
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, body_);
  if (auto* view = qobject_cast<ChatMarkdownView*>(body_))
    connect(view, &ChatMarkdownView::routeRequested, this, &ChatUserFoldableText::routeRequested);
  toggle_->setText(expanded_ ? QStringLiteral("收起") : LongMessageFold::expandLabel(text_));
  toggle_->setToolTip(expanded_ ? QStringLiteral("收起这条长消息")
                                : QStringLiteral("这条消息较长，默认只显示开头"));
}

ChatAssistantFoldedText::ChatAssistantFoldedText(const QString& text, const QString& preview,
                                                 bool isStreaming, const QColor& textColor,
                                                 MarkdownRenderCache& cache,
                                                 const ThemeManager& theme, OpenReader openReader,
                                                 QWidget* parent)
    : QWidget(parent),
      text_(text),
      preview_(preview),
      cache_(cache),
      theme_(theme),
      openReader_(std::move(openReader)),
      expand_(linkButton(LongMessageFold::expandLabel(text), this)),
      copy_(linkButton(QStringLiteral("复制全文"), this)),
      note_(new QLabel(QStringLiteral("仍在生成…"), this)) {
  Q_UNUSED(textColor)  // the render cache draws in its theme's text colour
  auto* layout = kitColumn(this, {}, 8);
  showPreview();
  auto* links = new QHBoxLayout;
  links->setSpacing(14);
  links->addWidget(expand_);
  links->addWidget(copy_);
  links->addWidget(note_);
  links->addStretch(1);
  layout->addLayout(links);

  expand_->setToolTip(isStreaming
                          ? QStringLiteral("打开独立窗口查看目前已收到的全文")
                          : QStringLiteral("这条回复较长，列表里只显示开头；在独立窗口查看全文"));
  note_->setFont(appFont(15));
  kitSetTextColour(note_, SemanticColors::forDarkMode(theme.isDarkMode()).textSecondary);
  note_->setVisible(isStreaming);
  connect(expand_, &QAbstractButton::clicked, this, [this] {
    if (openReader_) openReader_(text_);
  });
  connect(copy_, &QAbstractButton::clicked, this, [this] {
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(text_);
  });
}

void ChatAssistantFoldedText::setText(const QString& text) {
  text_ = text;
  expand_->setText(LongMessageFold::expandLabel(text));
}

void ChatAssistantFoldedText::setImageMakers(MakeImage image, MakeCellImage cellImage) {
  makeImage_ = std::move(image);
  makeCellImage_ = std::move(cellImage);
  showPreview();
}

void ChatAssistantFoldedText::showPreview() {
  const MarkdownTheme& look = MarkdownTheme::forDarkMode(theme_.isDarkMode());
  const auto textView = [this, &look](const QString& text, QWidget* parent) {
    auto* view = new ChatMarkdownView(parent);
    view->setCellImageMaker(makeCellImage_);
    view->setPrepared(cache_.prepared(text, look));
    connect(view, &ChatMarkdownView::routeRequested, this,
            &ChatAssistantFoldedText::routeRequested);
    return view;
  };
  delete body_;
  MarkdownPrepared prepared = cache_.prepared(preview_, look);
  if (!prepared.imageSegments || !makeImage_) {
    body_ = textView(preview_, this);
  } else {
    // Text pieces and images one under the other, as in a reply shown whole.
    body_ = new QWidget(this);
    auto* stack = kitColumn(body_, {}, 8);
    for (const ChatTextSegment& segment : *prepared.imageSegments) {
      if (segment.kind == ChatTextSegment::Kind::image)
        stack->addWidget(makeImage_(segment.text, AIBlockText::markdownImageEdge, body_), 0,
                         Qt::AlignLeft);
      else
        stack->addWidget(textView(segment.text, body_));
    }
  }
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, body_);
}
