#include "features/travel/TravelChatView.h"

#include "chat/small/BubbleColumn.h"

#include "features/travel/TravelEmptyView.h"
#include "features/travel/TravelMessageBubble.h"
#include "features/travel/TravelService.h"
#include "features/travel/TravelSessionListView.h"
#include "features/travel/TravelViewKit.h"
#include "ui/AppFont.h"
#include "ui/CentreLoadState.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/KitReturnSends.h"
#include "ui/KitSurface.h"
#include "ui/KitSymbolButton.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace TravelViewKit;

TravelInputEdit::TravelInputEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setFrameShape(QFrame::NoFrame);
  setTabChangesFocus(true);
  setFont(kitFont(KitTextStyle::body, QFont::Normal, KitTextScale::roomy));
  setPlaceholderText(QStringLiteral("描述出差需求，如「下周一北京到深圳，周三返回」"));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const int line = fontMetrics().lineSpacing();
  const int frame = int(document()->documentMargin() * 2) + 16;
  setMinimumHeight(std::max(60, 3 * line + frame));
  // Grows with its text from three lines to eight, then scrolls.
  connect(document(), &QTextDocument::contentsChanged, this, [this, line, frame] {
    const int lines = std::clamp(int(document()->size().height()), 3, 8);
    setFixedHeight(std::max(60, lines * line + frame));
  });
  setFixedHeight(minimumHeight());
}

QSize TravelInputEdit::sizeHint() const {
  return {QPlainTextEdit::sizeHint().width(), minimumHeight()};
}

void TravelInputEdit::keyPressEvent(QKeyEvent* event) {
  if (kitIsSendKey(*event)) {
    Q_EMIT submitted();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

TravelChatView::TravelChatView(TravelService& service, TravelSessionStore& store,
                               ThemeManager& theme, QWidget* parent)
    : QWidget(parent), service_(service), theme_(theme) {
  setObjectName(QStringLiteral("TravelChatView"));
  // Its conversations are kept on this computer; nothing comes from the service before it shows.
  reportCentreLoadState(*this, CentreLoadState::loaded);
  auto* page = kitRow(this, {}, 0);
  auto* main = kitColumn(nullptr, {}, 0);
  page->addLayout(main, 1);
  page->addWidget(new TravelDivider(theme_, Qt::Vertical, this));
  history_ = new TravelSessionListView(store, service_, theme_, this);
  history_->setFixedWidth(180);
  page->addWidget(history_);

  // Header.
  auto* header = kitRow(nullptr, {16, 12, 16, 12}, 6);
  auto* plane = new QLabel(this);
  auto* title = kitLabel(QStringLiteral("出差规划"), appFont(14, QFont::DemiBold), {}, this);
  newPlan_ = KitSymbolButton::glyphButton(
      QStringLiteral("square.and.pencil"), 15, 24,
      [this] { return theme_.currentTheme().textSecondary; }, QStringLiteral("新建对话"), this);
  newPlan_->setToolTip(QStringLiteral("新建对话"));
  connect(newPlan_, &QAbstractButton::clicked, this, &TravelChatView::startNewPlan);
  header->addWidget(plane);
  header->addWidget(title);
  header->addStretch(1);
  header->addWidget(newPlan_);
  main->addLayout(header);
  main->addWidget(new TravelDivider(theme_, Qt::Horizontal, this));

  // Content: the empty state or the messages.
  content_ = new QStackedLayout;
  empty_ = new TravelEmptyView(travelSuggestions(), service_, theme_, this);
  content_->addWidget(empty_);
  column_ = new BubbleColumn(this, 16, 12);
  scroll_ = column_->scroll();
  content_->addWidget(scroll_);
  main->addLayout(content_, 1);

  // The last failure.
  errorRow_ = new QWidget(this);
  auto* errorLine = kitRow(errorRow_, {16, 6, 16, 6}, 6);
  auto* warning = new QLabel(errorRow_);
  errorLabel_ = kitLabel({}, kitFont(KitTextStyle::callout, QFont::Normal, KitTextScale::roomy), {},
                         errorRow_, true);
  errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  errorLine->addWidget(warning, 0, Qt::AlignTop);
  errorLine->addWidget(errorLabel_, 1);
  // A reply that broke off keeps its text, one that never came leaves the question; either way
  // the turn can be sent again.
  retry_ = new KitButton(QStringLiteral("重试"), KitButton::Kind::text, errorRow_);
  connect(retry_, &QAbstractButton::clicked, &service_, &TravelService::retry);
  errorLine->addWidget(retry_, 0, Qt::AlignTop);
  main->addWidget(errorRow_);
  main->addWidget(new TravelDivider(theme_, Qt::Horizontal, this));

  // The input box.
  auto* box = new TravelBox(
      [this] {
        const Theme& colours = theme_.currentTheme();
        return TravelBox::Look{colours.surfaceBackground, colours.border, 10};
      },
      this);
  box->setMinimumHeight(80);
  auto* boxRow = kitRow(box, {12, 10, 12, 10}, 10);
  input_ = new TravelInputEdit(box);
  send_ = new KitSymbolButton(box);
  send_->setAccessibleName(QStringLiteral("发送"));
  send_->setLookSource([this] {
    KitSymbolButton::Look look;
    const bool loading = service_.isLoading();
    look.symbol =
        loading ? QStringLiteral("stop.circle.fill") : QStringLiteral("arrow.up.circle.fill");
    look.symbolSize = 26;
    look.colour =
        send_->isEnabled() ? theme_.currentTheme().accent : theme_.currentTheme().textSecondary;
    look.height = 30;
    look.minWidth = 30;
    return look;
  });
  connect(send_, &QAbstractButton::clicked, this, &TravelChatView::sendOrStop);
  connect(input_, &TravelInputEdit::submitted, this, &TravelChatView::sendInput);
  connect(input_, &QPlainTextEdit::textChanged, this, &TravelChatView::syncState);
  boxRow->addWidget(input_, 1, Qt::AlignBottom);
  boxRow->addWidget(send_, 0, Qt::AlignBottom);
  auto* boxHolder = new QHBoxLayout;
  boxHolder->setContentsMargins(12, 8, 12, 12);
  boxHolder->addWidget(box);
  main->addLayout(boxHolder);

  const auto paint = [this, plane, title, warning] {
    const Theme& colours = theme_.currentTheme();
    kitSetSymbol(plane, QStringLiteral("airplane.departure"), colours.accent, 16);
    kitSetTextColour(title, colours.text);
    kitSetSymbol(warning, QStringLiteral("exclamationmark.triangle.fill"),
                 systemColors(theme_).orange, 14);
    kitSetTextColour(errorLabel_, colours.textSecondary);
    QPalette palette = input_->palette();
    palette.setColor(QPalette::Text, colours.text);
    palette.setColor(QPalette::PlaceholderText, colours.tertiaryLabel);
    input_->setPalette(palette);
    update();
  };
  paint();
  connect(&theme_, &ThemeManager::themeChanged, this, paint);
  connect(&service_, &TravelService::messagesChanged, this, &TravelChatView::syncMessages);
  connect(&service_, &TravelService::isLoadingChanged, this, &TravelChatView::syncState);
  connect(&service_, &TravelService::errorMessageChanged, this, &TravelChatView::syncState);
  connect(&service_, &TravelService::canRetryChanged, this, &TravelChatView::syncState);
  syncMessages();
  syncState();
}

bool TravelChatView::showsEmptyState() const {
  return content_->currentWidget() == empty_;
}

QString TravelChatView::errorText() const {
  return errorRow_->isVisibleTo(this) ? errorLabel_->text() : QString();
}

void TravelChatView::sendInput() {
  const QString text = trimTravelBlanks(input_->toPlainText());
  if (text.isEmpty() || service_.isLoading()) return;
  input_->clear();
  service_.send(text);
}

void TravelChatView::sendOrStop() {
  if (service_.isLoading())
    service_.stop();
  else
    sendInput();
}

void TravelChatView::startNewPlan() {
  service_.reset();
  input_->clear();
}

void TravelChatView::syncMessages() {
  const QList<TravelMessage>& messages = service_.messages();
  bool sameRows = bubbles_.size() == messages.size();
  for (qsizetype index = 0; sameRows && index < messages.size(); ++index)
    sameRows = bubbles_.at(index)->message().id == messages.at(index).id;
  if (sameRows) {
    // A chunk: only the rows whose text or state changed lay out again.
    for (qsizetype index = 0; index < messages.size(); ++index)
      bubbles_.at(index)->setMessage(messages.at(index));
  } else {
    for (TravelMessageBubble* bubble : std::exchange(bubbles_, {})) {
      column_->rows()->removeWidget(bubble);
      bubble->deleteLater();
    }
    for (const TravelMessage& message : messages) {
      auto* bubble = new TravelMessageBubble(message, theme_, scroll_->widget());
      column_->appendRow(bubble);
      bubbles_.append(bubble);
    }
    content_->setCurrentWidget(messages.isEmpty() ? static_cast<QWidget*>(empty_) : scroll_);
    column_->scrollToBottom();
  }
  // Each streamed piece brings the bottom back into view, wherever the user scrolled.
  const qsizetype length = messages.isEmpty() ? -1 : messages.constLast().text.size();
  if (sameRows && length != lastTextLength_) column_->scrollToBottom();
  lastTextLength_ = length;
  syncState();
}

void TravelChatView::syncState() {
  const bool loading = service_.isLoading();
  input_->setReadOnly(loading);
  input_->setEnabled(!loading);
  newPlan_->setEnabled(!loading);
  send_->setEnabled(loading || !trimTravelBlanks(input_->toPlainText()).isEmpty());
  send_->setToolTip(loading ? QStringLiteral("停止") : QStringLiteral("发送"));
  const std::optional<QString>& error = service_.errorMessage();
  errorRow_->setVisible(error.has_value());
  errorLabel_->setText(error.value_or(QString()));
  retry_->setVisible(!loading && service_.canRetry());
  send_->update();
}

void TravelChatView::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), theme_.currentTheme().background);
}
