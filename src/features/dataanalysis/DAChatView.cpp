#include "features/dataanalysis/DAChatView.h"

#include "chat/small/BubbleColumn.h"
#include "features/dataanalysis/DAViewKit.h"

#include "features/dataanalysis/DAChatBubble.h"
#include "features/dataanalysis/DAChatViewModel.h"
#include "ui/AppFont.h"
#include "ui/DataAnalysisColors.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitLaidOut.h"
#include "ui/KitLayout.h"
#include "ui/KitPlainInput.h"
#include "ui/KitPlainLines.h"
#include "ui/KitReturnSends.h"
#include "ui/KitSymbolButton.h"
#include "ui/KitText.h"
#include "ui/RoundedFrame.h"
#include "ui/WithOpacity.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kNotInjected = QStringLiteral("未注入页面上下文（看板加载后自动关联）");

QLabel* symbolLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

DAChatView::DAChatView(DAChatViewModel& model, QString defaultBrandCode, QWidget* parent)
    : QWidget(parent),
      model_(model),
      defaultBrandCode_(std::move(defaultBrandCode)),
      displayOffset_(model.messages().size() > kWindow ? int(model.messages().size()) - kWindow
                                                       : 0),
      area_(new QStackedWidget(this)),
      scroll_(new QScrollArea(area_)),
      list_(new QWidget(scroll_)),
      rows_(new QVBoxLayout(list_)),
      sentinel_(new QWidget(list_)) {
  setAutoFillBackground(true);
  auto* column = kitColumn(this, {}, 0);

  area_->addWidget(makeEmptyState());
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rows_->setContentsMargins(16, 12, 16, 12);
  rows_->setSpacing(16);
  sentinel_->setFixedHeight(1);
  list_->setAutoFillBackground(false);
  scroll_->setWidget(list_);
  scroll_->viewport()->setAutoFillBackground(false);
  area_->addWidget(scroll_);
  column->addWidget(area_, 1);

  auto* divider = new QWidget(this);
  divider->setObjectName(QStringLiteral("divider"));
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  column->addWidget(divider);
  column->addWidget(makeContextRow());
  // A stalled answer keeps its steps; this asks for its status again.
  retry_ = new KitButton(QStringLiteral("重试"), KitButton::Kind::secondary, this);
  retry_->setVisible(model_.canRetryAnalysis());
  connect(retry_, &QAbstractButton::clicked, &model_, &DAChatViewModel::retryAnalysis);
  connect(&model_, &DAChatViewModel::canRetryAnalysisChanged, retry_,
          [this] { retry_->setVisible(model_.canRetryAnalysis()); });
  auto* retryRow = new QHBoxLayout;
  retryRow->setContentsMargins(12, 4, 12, 0);
  retryRow->addWidget(retry_, 0, Qt::AlignLeft);
  column->addLayout(retryRow);
  auto* composerRow = new QHBoxLayout;
  composerRow->setContentsMargins(12, 4, 12, 12);
  composerRow->addWidget(makeComposer());
  column->addLayout(composerRow);

  column_ = new BubbleColumn(scroll_, rows_);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &DAChatView::sentinelCheck);
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          &DAChatView::sentinelCheck);
  connect(&model_, &DAChatViewModel::messagesChanged, this, &DAChatView::syncMessages);
  connect(&model_, &DAChatViewModel::isWaitingChanged, this, [this] { send_->update(); });
  connect(&model_, &DAChatViewModel::injectedContextChanged, this, &DAChatView::syncContext);
  connect(&model_, &DAChatViewModel::pendingQuestionDraftChanged, this,
          &DAChatView::takePendingDraft);
  DataAnalysisColors::followTheme(this, [this] { applyColours(); });
  applyColours();
  syncMessages();
  syncContext();
  takePendingDraft();
}

QWidget* DAChatView::makeEmptyState() {
  auto* empty = new QWidget(area_);
  empty->setObjectName(QStringLiteral("emptyState"));
  auto* column = new QVBoxLayout(empty);
  column->setSpacing(12);
  column->addStretch();
  auto* icon = symbolLabel(empty);
  icon->setObjectName(QStringLiteral("emptyIcon"));
  auto* title = new QLabel(QStringLiteral("基于左侧看板数据提问"), empty);
  title->setObjectName(QStringLiteral("emptyTitle"));
  title->setFont(appFont(13, QFont::Medium));
  auto* hint = new QLabel(QStringLiteral("如：「本月销售额较上月差多少？」"), empty);
  hint->setObjectName(QStringLiteral("emptyHint"));
  hint->setFont(appFont(11));
  for (QLabel* label : {icon, title, hint}) {
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
  }
  column->addStretch();
  return empty;
}

QWidget* DAChatView::makeContextRow() {
  auto* row = new QWidget(this);
  auto* line = kitRow(row, {14, 8, 14, 4}, 6);
  contextIcon_ = symbolLabel(row);
  contextIcon_->setFixedSize(12, 12);
  badge_ = new QLabel(row);
  badge_->setFont(appFont(10, QFont::DemiBold));
  badge_->setContentsMargins(5, 2, 5, 2);
  badge_->installEventFilter(this);
  description_ = new QLabel(row);
  description_->setFont(appFont(11));
  description_->setTextFormat(Qt::PlainText);
  description_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  description_->installEventFilter(this);
  line->addWidget(contextIcon_);
  line->addWidget(badge_);
  line->addWidget(description_, 1);
  return row;
}

QWidget* DAChatView::makeComposer() {
  composerBox_ = new QWidget(this);
  composerBox_->installEventFilter(this);
  auto* row = kitRow(composerBox_, {12, 10, 12, 10}, 10);
  input_ = makeKitPlainInput(QStringLiteral("基于看板数据提问…"), composerBox_);
  input_->setAccessibleName(QStringLiteral("基于看板数据提问"));
  kitSendOnReturn(input_, [this] { send(); });
  send_ = new KitSymbolButton(composerBox_);
  send_->setAccessibleName(QStringLiteral("发送"));
  send_->setToolTip(QStringLiteral("发送"));
  send_->setLookSource([this] {
    const DataAnalysisColors colours = DAViewKit::colours();
    return KitSymbolButton::Look{
        .symbol = QStringLiteral("arrow.up.circle.fill"),
        .symbolSize = 26,
        .colour = canSend() ? colours.accent : withOpacity(colours.secondary, 0.35),
        .height = 30,
        .minWidth = 30};
  });
  row->addWidget(input_, 1);
  row->addWidget(send_, 0, Qt::AlignBottom);
  connect(input_, &QPlainTextEdit::textChanged, this, [this] {
    send_->setEnabled(canSend());
    send_->update();
    fitComposer();
  });
  connect(&model_, &DAChatViewModel::isWaitingChanged, this,
          [this] { send_->setEnabled(canSend()); });
  connect(send_, &QAbstractButton::clicked, this, &DAChatView::send);
  send_->setEnabled(false);
  fitComposer();
  return composerBox_;
}

void DAChatView::fitComposer() {
  // Three to six lines high; longer text scrolls inside.
  kitFitPlainLines(input_, 3, 6, 16);
}

QString DAChatView::contextText(const QString& key) const {
  const QJsonValue value = model_.injectedContext().value(key);
  return value.isString() ? value.toString() : QString();
}

bool DAChatView::canSend() const {
  return !input_->toPlainText().trimmed().isEmpty() && !model_.isWaiting();
}

void DAChatView::send() {
  const QString question = input_->toPlainText().trimmed();
  if (question.isEmpty() || model_.isWaiting()) return;
  input_->clear();
  const QString brand = contextText(QStringLiteral("brand_id"));
  model_.sendQuestion(question, brand.isEmpty() ? defaultBrandCode_ : brand,
                      model_.injectedContext());
}

void DAChatView::takePendingDraft() {
  const std::optional<QString> draft = model_.pendingQuestionDraft();
  if (!draft || draft->isEmpty()) return;
  input_->setPlainText(*draft);
  input_->moveCursor(QTextCursor::End);
  model_.setPendingQuestionDraft(std::nullopt);
  input_->setFocus();
}

bool DAChatView::emptyStateShown() const {
  return area_->currentIndex() == 0;
}

bool DAChatView::sentinelShown() const {
  return sentinel_->parentWidget() && !sentinel_->isHidden();
}

QList<DAChatBubble*> DAChatView::bubbles() const {
  return kitLaidOut<DAChatBubble>(rows_);
}

void DAChatView::syncMessages() {
  const QList<DAChatMessage>& all = model_.messages();
  const bool wasEmpty = emptyStateShown();
  area_->setCurrentIndex(all.isEmpty() ? 0 : 1);
  const QList<DAChatMessage> shown = all.mid(qMin<qsizetype>(displayOffset_, all.size()));

  // Bubbles are made only for the shown messages and follow them by id.
  QHash<QUuid, DAChatBubble*> kept;
  // The layout hands its items over: each is deleted (the bubbles stay, kept or deleted below).
  while (rows_->count() > 0) delete rows_->takeAt(0);
  sentinel_->setVisible(displayOffset_ >= 1);
  rows_->addWidget(sentinel_);
  for (const DAChatMessage& message : shown) {
    DAChatBubble* bubble = bubbles_.take(message.id);
    if (bubble)
      bubble->setMessage(message);
    else
      bubble = new DAChatBubble(message, model_, list_);
    kept.insert(message.id, bubble);
    rows_->addWidget(bubble);
  }
  rows_->addStretch();
  qDeleteAll(bubbles_);
  bubbles_ = kept;

  const DAChatMessage last = all.isEmpty() ? DAChatMessage{} : all.last();
  const bool changed = all.size() != followedCount_ || last.steps.size() != followedSteps_ ||
                       last.text != followedText_;
  followedCount_ = all.size();
  followedSteps_ = last.steps.size();
  followedText_ = last.text;
  // The list coming on screen goes straight to its newest message; a change eases there.
  if (wasEmpty && !all.isEmpty())
    scrollToNewest(false);
  else if (changed)
    scrollToNewest(followed_);
}

void DAChatView::scrollToNewest(bool eased) {
  if (bubbles_.isEmpty()) return;
  // After the rows are laid out.
  QTimer::singleShot(0, this, [this, eased] {
    list_->adjustSize();
    column_->scrollToBottom(eased ? scrollGlide : std::chrono::milliseconds(0));
    followed_ = true;
  });
}

void DAChatView::sentinelCheck() {
  // Not before the list first stands at its newest message: it starts at the top.
  if (displayOffset_ <= 0 || !followed_ || !scroll_->isVisible()) return;
  const QRect shown(QPoint(0, scroll_->verticalScrollBar()->value()), scroll_->viewport()->size());
  if (shown.intersects(sentinel_->geometry().adjusted(0, 0, 0, 1))) loadEarlier();
}

void DAChatView::loadEarlier() {
  if (displayOffset_ <= 0 || isLoadingMore_) return;
  isLoadingMore_ = true;
  const QList<DAChatBubble*> shown = bubbles();
  const std::optional<QUuid> first =
      shown.isEmpty() ? std::nullopt : std::optional<QUuid>(shown.first()->message().id);
  displayOffset_ = qMax(0, displayOffset_ - kWindow);
  syncMessages();
  QTimer::singleShot(0, this, [this, first] {
    // The message that was at the top stays at the top.
    if (first && bubbles_.contains(*first)) {
      list_->adjustSize();
      scroll_->verticalScrollBar()->setValue(bubbles_.value(*first)->geometry().top());
    }
    isLoadingMore_ = false;
  });
}

void DAChatView::syncContext() {
  const DataAnalysisColors colours = DAViewKit::colours();
  const QJsonValue description = model_.injectedContext().value(QStringLiteral("description"));
  const bool injected = description.isString();
  contextIcon_->setPixmap(Icons::pixmap(
      injected ? QStringLiteral("link") : QStringLiteral("questionmark.circle"),
      injected ? colours.accent : withOpacity(colours.secondary, 0.4), 10, devicePixelRatioF()));
  const QString brand = contextText(QStringLiteral("brand_name"));
  badge_->setText(brand);
  badge_->setVisible(!brand.isEmpty());
  kitSetTextColour(badge_, colours.accent);
  const QString text = injected ? description.toString() : kNotInjected;
  description_->setToolTip(text);
  description_->setText(description_->fontMetrics().elidedText(text, Qt::ElideRight,
                                                               qMax(40, description_->width())));
  kitSetTextColour(description_,
                   injected ? colours.secondary : withOpacity(colours.secondary, 0.45));
}

QString DAChatView::contextLine() const {
  return description_->toolTip();
}

QString DAChatView::brandBadgeText() const {
  return badge_->isHidden() ? QString() : badge_->text();
}

void DAChatView::applyColours() {
  const DataAnalysisColors colours = DAViewKit::colours();
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, colours.windowBackground);
  setPalette(palette);
  if (auto* divider = findChild<QWidget*>(QStringLiteral("divider"))) {
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, colours.separator);
    divider->setPalette(line);
  }
  if (auto* icon = findChild<QLabel*>(QStringLiteral("emptyIcon")))
    icon->setPixmap(Icons::pixmap(QStringLiteral("chart.bar.xaxis"), colours.separator, 32,
                                  devicePixelRatioF()));
  if (auto* title = findChild<QLabel*>(QStringLiteral("emptyTitle")))
    kitSetTextColour(title, colours.secondary);
  if (auto* hint = findChild<QLabel*>(QStringLiteral("emptyHint")))
    kitSetTextColour(hint, withOpacity(colours.secondary, 0.7));
  kitSetTextColour(input_, colours.text);
  syncContext();
  update();
}

bool DAChatView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && (watched == composerBox_ || watched == badge_)) {
    auto* widget = static_cast<QWidget*>(watched);
    const DataAnalysisColors colours = DAViewKit::colours();
    QPainter painter(widget);
    if (watched == composerBox_) {
      paintRoundedFrame(painter, widget->rect(), 10, colours.textBackground, colours.separator);
    } else {
      painter.setRenderHint(QPainter::Antialiasing);
      QPainterPath face;
      face.addRoundedRect(QRectF(widget->rect()), 3, 3);
      painter.fillPath(face, withOpacity(colours.accent, 0.10));
    }
  }
  if (watched == description_ && event->type() == QEvent::Resize) syncContext();
  return QWidget::eventFilter(watched, event);
}
