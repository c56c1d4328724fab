#include "features/clouddocs/KnowledgeQAView.h"

#include "chat/small/BubbleColumn.h"
#include "features/clouddocs/KnowledgeMessageRow.h"
#include "features/clouddocs/KnowledgeService.h"
#include "features/clouddocs/LineLimitedLabel.h"
#include "ui/KitButton.h"
#include "ui/KitReturnSends.h"
#include "ui/KitSymbolButton.h"
#include "ui/KnowledgeColors.h"
#include "ui/RoundedFrame.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextDocument>
#include <QTimer>

#include <utility>

namespace {

const QString kLoadOlder = QStringLiteral("__load_older__");
const QString kStreaming = QStringLiteral("__streaming__");

// The question box: the field and the button on the text background, outlined.
class InputBox : public QWidget {
 public:
  InputBox(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const KnowledgeColors colours = KnowledgeColors::forDarkMode(theme_.isDarkMode());
    QPainter painter(this);
    paintRoundedFrame(painter, rect(), 10, colours.textBackground, colours.separator);
  }

 private:
  ThemeManager& theme_;
};

QString trimmedQuestion(const QString& text) {
  return text.trimmed();
}

}  // namespace

KnowledgeQAView::KnowledgeQAView(KnowledgeService& service, ThemeManager& theme,
                                 std::function<void(const QUrl&)> openURL, QWidget* parent)
    : QWidget(parent), service_(service), theme_(theme), openURL_(std::move(openURL)) {
  const KnowledgeColors colours = KnowledgeColors::forDarkMode(theme.isDarkMode());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* areaHolder = new QWidget(this);
  area_ = new QStackedLayout(areaHolder);
  auto* loading = new QWidget(areaHolder);
  auto* loadingLayout = new QVBoxLayout(loading);
  loadingLayout->addWidget(new SpinnerView(20, colours.secondary, loading), 0, Qt::AlignCenter);
  area_->addWidget(loading);

  emptyPage_ = new QWidget(areaHolder);
  auto* emptyLayout = new QVBoxLayout(emptyPage_);
  emptyLayout->setSpacing(12);
  emptyLayout->addStretch();
  auto* emptySymbol =
      kitSymbol(QStringLiteral("books.vertical"), colours.separator, 38, emptyPage_);
  auto* emptyTitle = new QLabel(QStringLiteral("向知识库提问"), emptyPage_);
  emptyTitle->setFont(kitFont(KitTextStyle::body, QFont::Medium));
  kitSetTextColour(emptyTitle, colours.secondary);
  auto* emptyExample =
      new QLabel(QStringLiteral("如：「这个产品的退换货政策是什么？」"), emptyPage_);
  emptyExample->setFont(kitFont(KitTextStyle::subheadline));
  kitSetTextColour(emptyExample, withOpacity(colours.secondary, 0.7));
  emptyLayout->addWidget(emptySymbol, 0, Qt::AlignHCenter);
  emptyLayout->addWidget(emptyTitle, 0, Qt::AlignHCenter);
  emptyLayout->addWidget(emptyExample, 0, Qt::AlignHCenter);
  emptyLayout->addStretch();
  area_->addWidget(emptyPage_);

  // The small chats' column; its bottom is never asked for: the list keeps its own timings, its
  // settling at the bottom and its restore point after an older page.
  column_ = new BubbleColumn(areaHolder, 16, 12);
  scroll_ = column_->scroll();
  listContent_ = scroll_->widget();
  rows_ = column_->rows();
  rows_->setContentsMargins(16, 12, 16, 12);
  area_->addWidget(scroll_);
  column->addWidget(areaHolder, 1);

  auto* divider = new QWidget(this);
  divider->setFixedHeight(1);
  divider->setObjectName(QStringLiteral("divider"));
  column->addWidget(divider);
  themed_.append(divider);

  auto* inputHolder = new QWidget(this);
  auto* inputOuter = new QVBoxLayout(inputHolder);
  inputOuter->setContentsMargins(12, 4, 12, 12);
  inputBox_ = new InputBox(theme, inputHolder);
  auto* inputRow = new QHBoxLayout(inputBox_);
  inputRow->setContentsMargins(12, 10, 12, 10);
  inputRow->setSpacing(10);
  field_ = new QPlainTextEdit(inputBox_);
  field_->setPlaceholderText(QStringLiteral("向知识库提问…"));
  field_->setFont(kitFont(KitTextStyle::body));
  field_->setFrameShape(QFrame::NoFrame);
  field_->viewport()->setAutoFillBackground(false);
  field_->setAutoFillBackground(false);
  // Three lines at first, growing with the question up to six.
  const auto fitField = [this] {
    const int line = field_->fontMetrics().lineSpacing();
    const int lines = qBound(3, int(field_->document()->size().height()), 6);
    field_->setFixedHeight(lines * line + 2 * int(field_->document()->documentMargin()) + 4);
  };
  connect(field_, &QPlainTextEdit::textChanged, this, fitField);
  fitField();
  kitSendOnReturn(field_, [this] { submit(); });
  button_ = new KitSymbolButton(inputBox_);
  button_->setLookSource([this] {
    const KnowledgeColors c = KnowledgeColors::forDarkMode(theme_.isDarkMode());
    KitSymbolButton::Look look;
    const bool streaming = service_.isStreaming();
    look.symbol =
        streaming ? QStringLiteral("stop.circle.fill") : QStringLiteral("arrow.up.circle.fill");
    look.colour = streaming ? c.stop : canSend() ? c.accent : withOpacity(c.secondary, 0.35);
    look.symbolSize = 26;
    look.height = 30;
    look.minWidth = 30;
    return look;
  });
  button_->setAccessibleName(QStringLiteral("发送"));
  connect(button_, &QAbstractButton::clicked, this, &KnowledgeQAView::sendOrStop);
  inputRow->addWidget(field_, 1);
  inputRow->addWidget(button_, 0, Qt::AlignBottom);
  inputOuter->addWidget(inputBox_);
  column->addWidget(inputHolder);

  const auto refreshButton = [this] {
    button_->setEnabled(service_.isStreaming() || canSend());
    button_->setAccessibleName(service_.isStreaming() ? QStringLiteral("停止")
                                                      : QStringLiteral("发送"));
    button_->update();
  };
  connect(field_, &QPlainTextEdit::textChanged, this, refreshButton);
  connect(&service_, &KnowledgeService::isStreamingChanged, this, [this, refreshButton] {
    refreshButton();
    refreshTrailingRow();
  });
  refreshButton();

  connect(&service_, &KnowledgeService::messagesChanged, this, &KnowledgeQAView::rebuildRows);
  connect(&service_, &KnowledgeService::failedMessageIdsChanged, this,
          &KnowledgeQAView::rebuildRows);
  connect(&service_, &KnowledgeService::streamingTextChanged, this,
          &KnowledgeQAView::refreshTrailingRow);
  connect(&service_, &KnowledgeService::isLoadingMessagesChanged, this,
          &KnowledgeQAView::refreshArea);
  connect(&service_, &KnowledgeService::hasMoreOlderChanged, this, &KnowledgeQAView::rebuildRows);
  connect(&service_, &KnowledgeService::scrollBottomSignalChanged, this,
          &KnowledgeQAView::settleAtBottom);
  connect(&service_, &KnowledgeService::restoreAnchorIdChanged, this, [this] {
    const std::optional<QString> anchor = service_.restoreAnchorId();
    if (!anchor) return;
    if (QWidget* target = row(*anchor)) {
      listContent_->layout()->activate();
      scroll_->verticalScrollBar()->setValue(target->y());
    }
    QTimer::singleShot(0, this, [this] { service_.setRestoreAnchorId(std::nullopt); });
  });
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &KnowledgeQAView::maybeLoadOlder);
  connect(&theme_, &ThemeManager::themeChanged, this, &KnowledgeQAView::applyTheme);
  applyTheme();
  rebuildRows();
}

KnowledgeQAView::Area KnowledgeQAView::area() const {
  return Area(area_->currentIndex());
}

const QString& KnowledgeQAView::streamingText() const {
  return service_.streamingText();
}

bool KnowledgeQAView::canSend() const {
  return !trimmedQuestion(field_->toPlainText()).isEmpty();
}

QStringList KnowledgeQAView::rowIds() const {
  QStringList ids;
  if (loadOlderRow_) ids << kLoadOlder;
  for (const KnowledgeMessageRow* row : messageRows_) ids << row->message().id;
  if (trailingRow_) ids << kStreaming;
  return ids;
}

KnowledgeMessageRow* KnowledgeQAView::row(const QString& id) const {
  for (KnowledgeMessageRow* row : messageRows_)
    if (row->message().id == id) return row;
  if (id == kStreaming) return qobject_cast<KnowledgeMessageRow*>(trailingRow_);
  return nullptr;
}

void KnowledgeQAView::refreshArea() {
  const bool wasList = area() == Area::list;
  Area next = Area::list;
  if (service_.isLoadingMessages())
    next = Area::loading;
  else if (service_.messages().isEmpty() && streamingText().isEmpty())
    next = Area::empty;
  area_->setCurrentIndex(int(next));
  if (next == Area::list && !wasList) settleAtBottom();
}

void KnowledgeQAView::rebuildRows() {
  for (KnowledgeMessageRow* row : std::as_const(messageRows_)) row->deleteLater();
  messageRows_.clear();
  if (loadOlderRow_) loadOlderRow_->deleteLater();
  loadOlderRow_ = nullptr;
  if (retryRow_) retryRow_->deleteLater();
  retryRow_ = nullptr;
  retryButton_ = nullptr;
  while (rows_->count() > 1) rows_->takeAt(0);

  int at = 0;
  if (service_.hasMoreOlder()) {
    const KnowledgeColors colours = KnowledgeColors::forDarkMode(theme_.isDarkMode());
    loadOlderRow_ = new QWidget(listContent_);
    loadOlderRow_->setObjectName(kLoadOlder);
    loadOlderRow_->setFixedHeight(32);
    auto* layout = new QHBoxLayout(loadOlderRow_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SpinnerView(14, colours.secondary, loadOlderRow_), 0, Qt::AlignCenter);
    rows_->insertWidget(at++, loadOlderRow_);
  }
  for (const KnowledgeMessage& message : service_.messages()) {
    auto* row = new KnowledgeMessageRow(message, false, theme_, openURL_, listContent_);
    messageRows_.append(row);
    rows_->insertWidget(at++, row);
    if (!service_.failedMessageIds().isEmpty() &&
        service_.failedMessageIds().constLast() == message.id) {
      retryRow_ = new QWidget(listContent_);
      auto* line = new QHBoxLayout(retryRow_);
      line->setContentsMargins(0, 0, 0, 0);
      auto* button = new KitButton(QStringLiteral("重试"), KitButton::Kind::text, retryRow_);
      connect(button, &QAbstractButton::clicked, this, &KnowledgeQAView::retry);
      line->addWidget(button);
      line->addStretch();
      retryButton_ = button;
      rows_->insertWidget(at++, retryRow_);
    }
  }
  refreshTrailingRow();
  refreshArea();

  const std::optional<QString> last = service_.messages().isEmpty()
                                          ? std::nullopt
                                          : std::optional(service_.messages().constLast().id);
  if (last != lastMessageId_) {
    lastMessageId_ = last;
    if (last) {
      scrollToLatest();
    }
  }
}

void KnowledgeQAView::refreshTrailingRow() {
  if (trailingRow_) {
    rows_->removeWidget(trailingRow_);
    trailingRow_->deleteLater();
    trailingRow_ = nullptr;
  }
  const KnowledgeColors colours = KnowledgeColors::forDarkMode(theme_.isDarkMode());
  if (!streamingText().isEmpty()) {
    KnowledgeMessage streaming;
    streaming.id = kStreaming;
    streaming.role = QStringLiteral("assistant");
    streaming.content = streamingText();
    trailingRow_ = new KnowledgeMessageRow(streaming, true, theme_, openURL_, listContent_);
  } else if (service_.isStreaming()) {
    trailingRow_ = new QWidget(listContent_);
    auto* row = new QHBoxLayout(trailingRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* symbol = kitSymbol(QStringLiteral("books.vertical"), colours.accent, 16, trailingRow_);
    auto* symbolHolder = new QWidget(trailingRow_);
    symbolHolder->setFixedWidth(20);
    auto* symbolLayout = new QVBoxLayout(symbolHolder);
    symbolLayout->setContentsMargins(0, 0, 0, 0);
    symbolLayout->addWidget(symbol, 0, Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(symbolHolder, 0, Qt::AlignTop);
    auto* working = new QHBoxLayout;
    working->setSpacing(6);
    working->addWidget(new SpinnerView(12, colours.secondary, trailingRow_));
    auto* text = new QLabel(QStringLiteral("正在检索知识库…"), trailingRow_);
    text->setFont(kitFont(KitTextStyle::subheadline));
    kitSetTextColour(text, colours.secondary);
    working->addWidget(text);
    row->addLayout(working);
    row->addStretch();
    row->addSpacing(60);
  }
  if (trailingRow_) {
    trailingRow_->setObjectName(kStreaming);
    column_->appendRow(trailingRow_);
    QTimer::singleShot(0, this, [this, target = QPointer<QWidget>(trailingRow_)] {
      if (target) scrollRowBottomIntoView(target);
    });
  }
  refreshArea();
}

void KnowledgeQAView::scrollRowBottomIntoView(QWidget* row) {
  listContent_->layout()->activate();
  QScrollBar* bar = scroll_->verticalScrollBar();
  bar->setValue(qMax(0, row->geometry().bottom() + 12 - scroll_->viewport()->height()));
}

void KnowledgeQAView::settleAtBottom() {
  allowLoadOlder_ = false;
  for (const int delay : {0, 100, 250, 500, 850})
    QTimer::singleShot(delay, this, &KnowledgeQAView::scrollToLatest);
  QTimer::singleShot(1100, this, [this] {
    allowLoadOlder_ = true;
    maybeLoadOlder();
  });
}

void KnowledgeQAView::scrollToLatest() {
  syncLatestSources();
  if (!messageRows_.isEmpty()) scrollRowBottomIntoView(messageRows_.constLast());
}

void KnowledgeQAView::syncLatestSources() {
  const QList<KnowledgeMessage>& messages = service_.messages();
  for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
    if (it->isUser()) continue;
    if (it->sourceChunks && !it->sourceChunks->isEmpty()) Q_EMIT sourcesChosen(*it->sourceChunks);
    return;
  }
}

void KnowledgeQAView::maybeLoadOlder() {
  if (!allowLoadOlder_ || !loadOlderRow_ || area() != Area::list) return;
  const int top = scroll_->verticalScrollBar()->value();
  if (loadOlderRow_->geometry().bottom() >= top) service_.loadOlderMessages();
}

void KnowledgeQAView::send() {
  const QString question = trimmedQuestion(field_->toPlainText());
  // Without a session the question stays in the field.
  if (!service_.sendQuestion(question)) return;
  field_->clear();
  Q_EMIT sourcesChosen({});
}

void KnowledgeQAView::retry() {
  if (service_.retryFailedAnswer()) Q_EMIT sourcesChosen({});
}

void KnowledgeQAView::sendOrStop() {
  if (service_.isStreaming())
    service_.stopStreaming();
  else
    send();
}

void KnowledgeQAView::submit() {
  if (!service_.isStreaming()) send();
}

void KnowledgeQAView::applyTheme() {
  const KnowledgeColors colours = KnowledgeColors::forDarkMode(theme_.isDarkMode());
  kitSetTextColour(field_, colours.text);
  const QList<QLabel*> emptyLabels = emptyPage_->findChildren<QLabel*>();
  if (emptyLabels.size() == 3) {
    kitSetSymbol(emptyLabels.at(0), QStringLiteral("books.vertical"), colours.separator, 38);
    kitSetTextColour(emptyLabels.at(1), colours.secondary);
    kitSetTextColour(emptyLabels.at(2), withOpacity(colours.secondary, 0.7));
  }
  if (!messageRows_.isEmpty() || trailingRow_) rebuildRows();
  QPalette palette = field_->palette();
  palette.setColor(QPalette::PlaceholderText, withOpacity(colours.secondary, 0.8));
  field_->setPalette(palette);
  update();
}

void KnowledgeQAView::paintEvent(QPaintEvent*) {
  const KnowledgeColors colours = KnowledgeColors::forDarkMode(theme_.isDarkMode());
  QPainter painter(this);
  painter.fillRect(rect(), colours.pageBackground);
  for (QWidget* divider : std::as_const(themed_))
    painter.fillRect(divider->geometry(), colours.separator);
}
