#include "features/travel/TravelMessageBubble.h"

#include "chat/render/ChatMarkdownView.h"
#include "chat/render/MarkdownReply.h"
#include "features/travel/TravelStreamingText.h"
#include "features/travel/TravelViewKit.h"
#include "ui/KitLayout.h"
#include "ui/SpinnerView.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace TravelViewKit;

namespace {

constexpr int kSideRoom = 40;

// A finished reply: block Markdown through the pre-passes, then the renderer at a 14-point body;
// inline Markdown styled, or the raw text where the inline parser refuses it.
MarkdownPrepared renderedReply(const QString& text, bool isDark) {
  return MarkdownReply::rendered(text, MarkdownReply::themeAtBodySize(isDark, 14));
}

}  // namespace

TravelMessageBubble::TravelMessageBubble(const TravelMessage& message, ThemeManager& theme,
                                         QWidget* parent)
    : QWidget(parent), message_(message), theme_(theme) {
  if (message_.role == TravelMessage::Role::user)
    buildUser();
  else
    buildAssistant();
  connect(&theme_, &ThemeManager::themeChanged, this, [this] {
    applyColours();
    if (shows_ == Shows::rendered)
      rendered_->setPrepared(renderedReply(message_.text, theme_.isDarkMode()));
  });
}

void TravelMessageBubble::buildUser() {
  auto* row = kitRow(this, {}, 8);
  row->addSpacing(kSideRoom);
  row->addStretch(1);
  bubble_ = new TravelBox(
      [this] {
        return TravelBox::Look{withOpacity(theme_.currentTheme().accent, 0.10), Qt::transparent,
                               12};
      },
      this);
  auto* inside = new QVBoxLayout(bubble_);
  inside->setContentsMargins(12, 8, 12, 8);
  plain_ = kitLabel(message_.text, kitFont(KitTextStyle::body, QFont::Normal, KitTextScale::roomy),
                    {}, bubble_, true);
  plain_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  inside->addWidget(plain_);
  row->addWidget(bubble_, 0, Qt::AlignTop);
  applyColours();
}

void TravelMessageBubble::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (bubble_) fitUserBubble();
}

// The bubble is as wide as its longest line, up to the row's width less the room at its side.
void TravelMessageBubble::fitUserBubble() {
  const int room = std::max(60, width() - kSideRoom - 8 - 24);
  int widest = 0;
  const QFontMetrics metrics(plain_->font());
  for (const QString& line : message_.text.split(u'\n'))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  plain_->setFixedWidth(std::min(widest + 2, room));
}

void TravelMessageBubble::buildAssistant() {
  auto* row = kitRow(this, {}, 8);
  auto* iconColumn = new QVBoxLayout;
  iconColumn->setContentsMargins(0, 2, 0, 0);
  icon_ = new QLabel(this);
  iconColumn->addWidget(icon_);
  iconColumn->addStretch(1);
  row->addLayout(iconColumn);
  column_ = kitColumn(nullptr, {}, 4);
  spinner_ = new SpinnerView(16, theme_.currentTheme().textSecondary, this);
  spinner_->setContentsMargins(0, 4, 0, 4);
  streaming_ = new TravelStreamingText(this);
  streaming_->setFont(kitFont(KitTextStyle::body, QFont::Normal, KitTextScale::roomy));
  rendered_ = new ChatMarkdownView(this);
  column_->addWidget(spinner_, 0, Qt::AlignLeft);
  column_->addWidget(streaming_);
  column_->addWidget(rendered_);
  row->addLayout(column_, 1);
  row->addSpacing(kSideRoom);
  applyColours();
  showAssistant();
}

void TravelMessageBubble::applyColours() {
  const Theme& colours = theme_.currentTheme();
  if (plain_) kitSetTextColour(plain_, colours.text);
  if (streaming_) streaming_->setTextColor(colours.text);
  if (icon_) kitSetSymbol(icon_, QStringLiteral("airplane.circle.fill"), colours.accent, 20);
  if (spinner_) spinner_->setColor(colours.textSecondary);
  if (bubble_) bubble_->update();
}

void TravelMessageBubble::showAssistant() {
  if (message_.isStreaming && message_.text.isEmpty())
    shows_ = Shows::spinner;
  else if (message_.isStreaming)
    shows_ = Shows::plainText;
  else
    shows_ = Shows::rendered;
  spinner_->setVisible(shows_ == Shows::spinner);
  streaming_->setVisible(shows_ == Shows::plainText);
  rendered_->setVisible(shows_ == Shows::rendered);
  if (shows_ == Shows::plainText) streaming_->setText(message_.text);
  if (shows_ == Shows::rendered) {
    streaming_->setText({});
    rendered_->setPrepared(renderedReply(message_.text, theme_.isDarkMode()));
  }
}

void TravelMessageBubble::setMessage(const TravelMessage& message) {
  const bool changed = message.text != message_.text || message.isStreaming != message_.isStreaming;
  message_ = message;
  if (!changed) return;
  if (message_.role == TravelMessage::Role::user) {
    plain_->setText(message_.text);
    fitUserBubble();
  } else
    showAssistant();
}

QString TravelMessageBubble::shownText() const {
  switch (shows_) {
    case Shows::spinner:
      return {};
    case Shows::plainText:
      return streaming_ ? streaming_->text() : plain_->text();
    case Shows::rendered:
      return rendered_->plainText();
  }
  return {};
}
