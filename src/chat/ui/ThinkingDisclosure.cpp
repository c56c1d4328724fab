#include "chat/ui/ThinkingDisclosure.h"

#include "chat/ui/AIBlockText.h"
#include "chat/ui/ChatCardColors.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/SymbolGlyph.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/KitText.h"
#include "ui/LeftClickAction.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

ThinkingDisclosure::ThinkingDisclosure(const QString& text, bool isActive, bool keepExpanded,
                                       bool trackEnded, bool expanded,
                                       const ChatRowContext& context, QWidget* parent)
    : QWidget(parent),
      text_(text),
      isActive_(isActive),
      keepExpanded_(keepExpanded),
      trackEnded_(trackEnded),
      expanded_(expanded),
      context_(context) {
  auto* layout = kitColumn(this, {}, 8);
  header_ = new QWidget(this);
  header_->setMinimumHeight(20);
  header_->setCursor(Qt::PointingHandCursor);
  onLeftClick(header_, [this] { toggle(); });
  auto* row = kitRow(header_, {}, 4);
  const ChatCardColors colors = ChatCardColors::of(context_.theme);
  auto* bubble = new QLabel(QStringLiteral("💭"), header_);
  bubble->setFont(appFont(11));
  title_ = new QLabel(header_);
  title_->setFont(appFont(15));
  title_->setTextFormat(Qt::PlainText);
  chevron_ = new SymbolGlyph(QStringLiteral("chevron.down"), colors.semantic.textSecondary, 11, 14,
                             header_);
  row->addWidget(bubble);
  row->addWidget(title_);
  row->addWidget(chevron_);
  row->addStretch();
  layout->addWidget(header_);
  body_ = new AIBlockText(text_, isActive_, colors.semantic.textSecondary, context_, this);
  layout->addWidget(body_);
  connect(&context_.theme, &ThemeManager::themeChanged, this, [this] {
    body_->setTextColor(ChatCardColors::of(context_.theme).semantic.textSecondary);
    refresh();
  });
  refresh();
}

void ThinkingDisclosure::setInputs(const QString& text, bool isActive, bool keepExpanded,
                                   bool trackEnded) {
  const bool wasActive = isActive_;
  text_ = text;
  isActive_ = isActive;
  keepExpanded_ = keepExpanded;
  trackEnded_ = trackEnded;
  if (wasActive && !isActive_ && !keepExpanded_ && !trackEnded_) expanded_ = false;
  body_->setInputs(text_, isActive_);
  refresh();
}

void ThinkingDisclosure::toggle() {
  expanded_ = !expanded_;
  refresh();
}

void ThinkingDisclosure::refresh() {
  const ChatCardColors colors = ChatCardColors::of(context_.theme);
  title_->setText(isActive_ ? QStringLiteral("思考中…") : QStringLiteral("思考过程"));
  kitSetTextColour(title_, colors.semantic.textSecondary);
  chevron_->setRotation(expanded_ ? 180 : 0);
  body_->setVisible(expanded_);
}

QString ThinkingDisclosure::title() const {
  return title_->text();
}
