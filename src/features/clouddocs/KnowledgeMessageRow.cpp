#include "features/clouddocs/KnowledgeMessageRow.h"

#include "chat/render/ChatMarkdownView.h"
#include "chat/render/MarkdownReply.h"
#include "features/clouddocs/LineLimitedLabel.h"
#include "ui/KnowledgeColors.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

// The user's bubble: its text on the accent's faint fill, rounded.
class UserBubble : public QLabel {
 public:
  UserBubble(const QString& text, QColor fill, QWidget* parent)
      : QLabel(text, parent), fill_(fill) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setContentsMargins(12, 8, 12, 8);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, fill_);
    painter.end();
    QLabel::paintEvent(event);
  }

 private:
  QColor fill_;
};

}  // namespace

KnowledgeMessageRow::KnowledgeMessageRow(const KnowledgeMessage& message, bool isStreaming,
                                         ThemeManager& theme,
                                         std::function<void(const QUrl&)> openURL, QWidget* parent)
    : QWidget(parent), message_(message), streaming_(isStreaming) {
  const KnowledgeColors colours = KnowledgeColors::forDarkMode(theme.isDarkMode());
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  if (message.isUser()) {
    row->addSpacing(60);
    row->addStretch();
    auto* bubble = new UserBubble(message.content, colours.userBubble, this);
    bubble->setFont(kitFont(KitTextStyle::body));
    kitSetTextColour(bubble, colours.text);
    plain_ = bubble;
    row->addWidget(bubble, 0, Qt::AlignRight);
    return;
  }
  row->setSpacing(10);
  auto* symbolColumn = new QVBoxLayout;
  symbolColumn->setContentsMargins(0, 4, 0, 0);
  auto* symbol = kitSymbol(QStringLiteral("books.vertical"), colours.accent, 16, this);
  symbolColumn->addWidget(symbol, 0, Qt::AlignHCenter);
  symbolColumn->addStretch();
  auto* symbolHolder = new QWidget(this);
  symbolHolder->setFixedWidth(20);
  symbolHolder->setLayout(symbolColumn);
  row->addWidget(symbolHolder, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  column->addWidget(answerText(theme, std::move(openURL)));
  if (message.sourceChunks && !message.sourceChunks->isEmpty()) {
    sources_ = new QLabel(QStringLiteral("引用 %1 条来源").arg(message.sourceChunks->size()), this);
    sources_->setFont(kitFont(KitTextStyle::footnote));
    kitSetTextColour(sources_, colours.secondary);
    column->addWidget(sources_);
  }
  row->addLayout(column, 1);
  row->addSpacing(40);
}

QWidget* KnowledgeMessageRow::answerText(ThemeManager& theme,
                                         std::function<void(const QUrl&)> openURL) {
  const KnowledgeColors colours = KnowledgeColors::forDarkMode(theme.isDarkMode());
  if (streaming_) {
    plain_ = new QLabel(message_.content, this);
    plain_->setTextFormat(Qt::PlainText);
    plain_->setWordWrap(true);
    plain_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    plain_->setFont(kitFont(KitTextStyle::body));
    kitSetTextColour(plain_, colours.text);
    return plain_;
  }
  auto* view = new ChatMarkdownView(this);
  // The chat's Markdown look at the knowledge base's 13-point text.
  view->setPrepared(MarkdownReply::rendered(
      message_.content, MarkdownReply::themeAtBodySize(theme.isDarkMode(), 13)));
  view->openExternalURL = std::move(openURL);
  rendered_ = view;
  return view;
}

void KnowledgeMessageRow::setStreamingText(const QString& text) {
  message_.content = text;
  if (plain_) plain_->setText(text);
}

QString KnowledgeMessageRow::shownText() const {
  QString text = plain_ ? plain_->text() : static_cast<ChatMarkdownView*>(rendered_)->plainText();
  if (sources_) text += u'\n' + sources_->text();
  return text;
}
