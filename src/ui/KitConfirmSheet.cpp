#include "ui/KitConfirmSheet.h"

#include "ui/AppFont.h"
#include "ui/DesignTokens.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kCardWidth = 400;
constexpr qreal kCardRadius = 12;

}  // namespace

KitConfirmSheet::KitConfirmSheet(QWidget* parent, Texts texts)
    : QWidget(parent->window()),
      card_(new QWidget(this)),
      title_(new QLabel(card_)),
      message_(new QLabel(card_)),
      detail_(new QLabel(card_)),
      cancel_(new KitButton(texts.cancel, KitButton::Kind::secondary, card_)),
      confirm_(new KitButton(
          texts.confirm,
          texts.isDestructive ? KitButton::Kind::destructive : KitButton::Kind::primary, card_)) {
  setAccessibleName(texts.title);
  setAccessibleDescription(
      texts.detail.isEmpty() ? texts.message : texts.message + QLatin1Char('\n') + texts.detail);
  // The question often quotes a name from outside (a skill, a file): plain text only.
  for (QLabel* label : {title_, message_}) {
    label->setTextFormat(Qt::PlainText);
    label->setText(label == title_ ? texts.title : texts.message);
  }
  title_->setFont(DesignTokens::sectionTitleFont());
  title_->setWordWrap(true);
  message_->setFont(DesignTokens::formTextFont());
  message_->setWordWrap(true);
  message_->setForegroundRole(QPalette::PlaceholderText);
  detail_->setObjectName(QStringLiteral("ConfirmationDetail"));
  detail_->setTextFormat(Qt::PlainText);
  detail_->setWordWrap(false);
  detail_->setFont(appFixedWidthFont(DesignTokens::formTextFont().pointSizeF()));
  detail_->setToolTip(texts.detail);
  detail_->setVisible(!texts.detail.isEmpty());
  card_->setFixedWidth(kCardWidth);
  auto* layout = kitColumn(card_, {24, 22, 24, 20}, 10);
  detail_->setText(
      detail_->fontMetrics().elidedText(texts.detail, Qt::ElideMiddle, kCardWidth - 24 - 24));
  layout->addWidget(title_);
  layout->addWidget(message_);
  layout->addWidget(detail_);
  layout->addSpacing(10);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addWidget(confirm_);
  layout->addLayout(buttons);
  setTabOrder(cancel_, confirm_);
  connect(cancel_, &KitButton::clicked, this, &KitConfirmSheet::cancel);
  connect(confirm_, &KitButton::clicked, this, &KitConfirmSheet::confirm);
  // The sheet covers its whole window and follows its size.
  parentWidget()->installEventFilter(this);
  hide();
}

KitConfirmSheet* KitConfirmSheet::ask(QWidget* parent, const Texts& texts, Completion done) {
  auto* sheet = new KitConfirmSheet(parent, texts);
  connect(sheet, &KitConfirmSheet::finished, sheet, [done = std::move(done)](bool confirmed) {
    if (done) done(confirmed);
  });
  sheet->open();
  return sheet;
}

QRect KitConfirmSheet::cardGeometry() const {
  return card_->geometry();
}

void KitConfirmSheet::open() {
  setGeometry(parentWidget()->rect());
  // adjustSize() leaves a wrapped message at one line in a card that is no window of its own.
  card_->resize(kCardWidth, card_->layout()->totalHeightForWidth(kCardWidth));
  card_->move((width() - card_->width()) / 2, std::max(0, (height() - card_->height()) / 3));
  show();
  raise();
  cancel_->setFocus(Qt::OtherFocusReason);
}

bool KitConfirmSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) open();
  return QWidget::eventFilter(watched, event);
}

void KitConfirmSheet::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeManager::shared().currentTheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(),
                   QColor::fromRgbF(0, 0, 0, ThemeManager::shared().isDarkMode() ? 0.5 : 0.3));
  const QRectF card = QRectF(card_->geometry());
  DesignTokens::popoverShadow().paint(painter, card, kCardRadius);
  QPainterPath path;
  path.addRoundedRect(card, kCardRadius, kCardRadius);
  painter.fillPath(path, theme.surfaceBackground);
  painter.strokePath(path, QPen(theme.border, 1));
}

void KitConfirmSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    cancel();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool KitConfirmSheet::focusNextPrevChild(bool) {
  // Two buttons: Tab and Backtab both move to the other one and never leave the card.
  (cancel_->hasFocus() ? confirm_ : cancel_)->setFocus(Qt::TabFocusReason);
  return true;
}

void KitConfirmSheet::finish(bool confirmed) {
  if (answered_) return;
  answered_ = true;
  hide();
  Q_EMIT finished(confirmed);
  deleteLater();
}
