#include "office/centre/PPTChatView.h"

#include "chat/small/BubbleColumn.h"

#include "office/centre/CentreKit.h"
#include "office/centre/PPTMessageBubble.h"
#include "office/centre/PPTThemePickerStrip.h"
#include "office/decks/SwissPPTService.h"
#include "office/presentation/PPTService.h"
#include "office/presentation/PresentationRecords.h"
#include "office/presentation/ServerPPTService.h"
#include "state/FeatureConfigService.h"
#include "state/FeatureKey.h"
#include "ui/CentreLoadState.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/KitReturnSends.h"
#include "ui/KitSurface.h"
#include "ui/KitSymbolButton.h"
#include "ui/SpinnerView.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace CentreKit;

namespace {

// Blanks and tabs go from both ends; line breaks stay, as the chat trims them.
QString trimBlanks(const QString& text) {
  const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && blank(text.at(start))) ++start;
  while (end > start && blank(text.at(end - 1))) --end;
  return text.mid(start, end - start);
}

// A row laid out with the given margins and spacing inside a fresh widget.
QHBoxLayout* rowIn(QWidget* widget, int h, int v, int spacing) {
  auto* row = kitRow(widget, {h, v, h, v}, spacing);
  return row;
}

}  // namespace

PPTChatInput::PPTChatInput(QWidget* parent) : QPlainTextEdit(parent) {
  setFrameShape(QFrame::NoFrame);
  setTabChangesFocus(true);
  setFont(kitFont(KitTextStyle::body));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Grows with its text from 60 to 200, then scrolls.
  connect(document(), &QTextDocument::contentsChanged, this, [this] {
    const int wanted = int(document()->size().height()) * fontMetrics().lineSpacing() +
                       int(document()->documentMargin() * 2) + 4;
    setFixedHeight(std::clamp(wanted, 60, 200));
  });
  setFixedHeight(60);
}

QSize PPTChatInput::sizeHint() const {
  return {QPlainTextEdit::sizeHint().width(), height()};
}

void PPTChatInput::keyPressEvent(QKeyEvent* event) {
  // Other modifiers count as plain Return; only Shift keeps the line break.
  if (kitIsSendKey(*event) && returnAction && returnAction()) {
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // The break itself, whatever the modifiers asked for.
    insertPlainText(QStringLiteral("\n"));
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

const QStringList& PPTChatView::starterExamples() {
  static const QStringList examples = {
      QStringLiteral("2025年Q1销售复盘"), QStringLiteral("新产品发布会"),
      QStringLiteral("年度工作总结"), QStringLiteral("项目方案汇报")};
  return examples;
}

PPTChatView::PPTChatView(Environment env, QWidget* parent) : QWidget(parent), env_(env) {
  setObjectName(QStringLiteral("PPTChatView"));
  // Its conversation is the app's own; the service's deck tasks come in beside it.
  reportCentreLoadState(*this, CentreLoadState::loaded);
  auto* page = kitColumn(this, {}, 0);
  page->addWidget(buildHeader());
  page->addWidget(new KitDivider(env_.theme, Qt::Horizontal, this));
  page->addWidget(resumeRegion_ = buildResumeBanner());
  page->addWidget(cloudRegion_ = buildCloudRegion());
  page->addWidget(errorRegion_ = buildErrorRegion());

  content_ = new QStackedLayout;
  content_->addWidget(empty_ = buildEmptyState());
  column_ = new BubbleColumn(this, 16, 14);
  scroll_ = column_->scroll();
  content_->addWidget(scroll_);
  page->addLayout(content_, 1);

  stripRegion_ = new QWidget(this);
  auto* stripColumn = kitColumn(stripRegion_, {}, 0);
  stripColumn->addWidget(new KitDivider(env_.theme, Qt::Horizontal, stripRegion_));
  stripColumn->addWidget(strip_ = new PPTThemePickerStrip(env_.chat, env_.theme, stripRegion_));
  page->addWidget(stripRegion_);

  confirmRow_ = new QWidget(this);
  auto* confirmLine = rowIn(confirmRow_, 16, 10, 0);
  confirm_ = new KitButton(QStringLiteral("确认生成 PPT"), KitButton::Kind::primary, confirmRow_);
  confirm_->setAccessibleName(confirm_->text());
  confirm_->setSymbol(QStringLiteral("wand.and.stars"));
  confirm_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(confirm_, &QAbstractButton::clicked, this, &PPTChatView::confirm);
  confirmLine->addWidget(confirm_);
  page->addWidget(confirmRow_);

  page->addWidget(new KitDivider(env_.theme, Qt::Horizontal, this));
  page->addWidget(buildInputBar());

  connect(&env_.theme, &ThemeManager::themeChanged, this, &PPTChatView::restyle);
  connect(&env_.chat, &PPTService::messagesChanged, this, &PPTChatView::syncMessages);
  connect(&env_.chat, &PPTService::phaseChanged, this, &PPTChatView::sync);
  connect(&env_.chat, &PPTService::canRetryReplyChanged, this, &PPTChatView::sync);
  connect(&env_.chat, &PPTService::showSessionHistoryChanged, this, &PPTChatView::sync);
  connect(&env_.chat, &PPTService::isSwissActiveChanged, this, &PPTChatView::sync);
  connect(&env_.chat, &PPTService::pendingInputDraftChanged, this, [this] {
    if (isVisible()) takePendingDraft();
  });
  for (auto changed :
       {&ServerPPTService::submittingChanged, &ServerPPTService::runningChanged,
        &ServerPPTService::runningMessageChanged, &ServerPPTService::queuePositionChanged,
        &ServerPPTService::progressPctChanged, &ServerPPTService::lastErrorChanged})
    connect(&env_.server, changed, this, &PPTChatView::sync);
  for (auto changed :
       {&SwissPPTService::hasResumableGenerationChanged, &SwissPPTService::isGeneratingChanged,
        &SwissPPTService::resumableInfoChanged})
    connect(&env_.decks, changed, this, &PPTChatView::sync);
  restyle();
  syncMessages();
}

QWidget* PPTChatView::buildHeader() {
  auto* header = new QWidget(this);
  auto* row = rowIn(header, 14, 10, 8);
  newChat_ = new KitSymbolButton(header);
  newChat_->setText(QStringLiteral("新建"));
  newChat_->setAccessibleName(QStringLiteral("新建"));
  newChat_->setLookSource([this] {
    KitSymbolButton::Look look;
    look.symbol = QStringLiteral("plus");
    look.symbolSize = 10;
    look.font = kitFont(KitTextStyle::subheadline);
    look.spacing = 3;
    look.colour = faded(env_.theme.currentTheme().accent, env_.chat.isGenerating() ? 0.4 : 1);
    look.height = 22;
    return look;
  });
  connect(newChat_, &QAbstractButton::clicked, this, [this] { env_.chat.resetSession(); });
  auto* title = kitLabel(QStringLiteral("PPT 生成"), kitFont(KitTextStyle::headline), {}, header);
  history_ = KitSymbolButton::glyphButton(
      QStringLiteral("clock"), 12, 22,
      [this] {
        const Theme& colours = env_.theme.currentTheme();
        return env_.chat.showSessionHistory() ? colours.accent : colours.textSecondary;
      },
      QStringLiteral("历史记录"), header);
  history_->setToolTip(QStringLiteral("历史记录"));
  connect(history_, &QAbstractButton::clicked, this,
          [this] { env_.chat.setShowSessionHistory(!env_.chat.showSessionHistory()); });
  row->addWidget(newChat_);
  row->addWidget(title);
  row->addStretch(1);
  row->addWidget(history_);
  painters_.append([this, title] { kitSetTextColour(title, env_.theme.currentTheme().text); });
  return header;
}

QWidget* PPTChatView::buildResumeBanner() {
  auto* region = new QWidget(this);
  auto* column = kitColumn(region, {}, 0);
  auto* banner = new KitBox(
      [this] {
        return KitBox::Look{faded(SystemColors::forDarkMode(env_.theme.isDarkMode()).orange, 0.09)};
      },
      region);
  auto* row = rowIn(banner, 12, 8, 8);
  auto* icon = kitSymbol(banner);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(1);
  auto* heading = kitLabel(QStringLiteral("上次生成未完成"),
                           kitFont(KitTextStyle::subheadline, QFont::DemiBold), {}, banner);
  resumeInfo_ = kitLabel({}, kitFont(KitTextStyle::footnote), {}, banner);
  resumeInfo_->setMinimumWidth(40);
  resumeInfo_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  lines->addWidget(heading);
  lines->addWidget(resumeInfo_);
  auto* resume = new KitButton(QStringLiteral("继续"), KitButton::Kind::primary, banner);
  resume->setButtonSize(KitButton::Size::small);
  connect(resume, &QAbstractButton::clicked, this, [this] { env_.chat.resumeSwissGeneration(); });
  auto* discard = new KitButton(QStringLiteral("放弃"), KitButton::Kind::text, banner);
  discard->setButtonSize(KitButton::Size::small);
  discard->setToolTip(QStringLiteral("清除未完成的生成，不再提示"));
  connect(discard, &QAbstractButton::clicked, this, [this] { env_.decks.discardCheckpoint(); });
  row->addWidget(icon);
  row->addLayout(lines, 1);
  row->addSpacing(6);
  row->addWidget(resume);
  row->addWidget(discard);
  column->addWidget(banner);
  column->addWidget(new KitDivider(env_.theme, Qt::Horizontal, region));
  painters_.append([this, icon, heading] {
    const Theme& colours = env_.theme.currentTheme();
    kitSetSymbol(icon, QStringLiteral("arrow.clockwise.circle.fill"),
                 SystemColors::forDarkMode(env_.theme.isDarkMode()).orange, 16);
    kitSetTextColour(heading, colours.text);
    kitSetTextColour(resumeInfo_, colours.textSecondary);
  });
  return region;
}

QWidget* PPTChatView::buildCloudRegion() {
  auto* region = new QWidget(this);
  auto* outer = kitColumn(region, {}, 0);
  auto* card = new QWidget(region);
  auto* column = kitColumn(card, {14, 8, 14, 8}, 6);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  auto* spinner = new SpinnerView(12, env_.theme.currentTheme().textSecondary, card);
  cloudText_ = kitLabel({}, kitFont(KitTextStyle::subheadline), {}, card);
  cloudText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  cloudPercent_ = kitLabel({}, kitFont(KitTextStyle::footnote), {}, card);
  stopCloud_ = KitSymbolButton::glyphButton(
      QStringLiteral("stop.circle.fill"), 13, 18,
      [this] { return env_.theme.currentTheme().textSecondary; }, QStringLiteral("停止生成"), card);
  stopCloud_->setToolTip(QStringLiteral("停止生成（当前这一页仍会跑完）"));
  connect(stopCloud_, &QAbstractButton::clicked, this, [this] {
    const std::optional<ServerPPTTask> running = env_.server.running();
    if (!running) return;
    env_.server.cancelTask(running->taskId, PresentationRecords::parseUuid(running->sessionId));
  });
  row->addWidget(spinner);
  row->addWidget(cloudText_, 1);
  row->addWidget(cloudPercent_);
  row->addWidget(stopCloud_);
  column->addLayout(row);
  progress_ = new QProgressBar(card);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  column->addWidget(progress_);
  outer->addWidget(card);
  outer->addWidget(new KitDivider(env_.theme, Qt::Horizontal, region));
  painters_.append([this, spinner] {
    const Theme& colours = env_.theme.currentTheme();
    spinner->setColor(colours.textSecondary);
    kitSetTextColour(cloudText_, colours.textSecondary);
    kitSetTextColour(cloudPercent_, colours.textSecondary);
    progress_->setPalette(colours.palette());
  });
  return region;
}

QWidget* PPTChatView::buildErrorRegion() {
  auto* region = new QWidget(this);
  auto* outer = kitColumn(region, {}, 0);
  auto* line = new QWidget(region);
  auto* row = rowIn(line, 14, 8, 6);
  auto* icon = kitSymbol(line);
  errorText_ = kitLabel({}, kitFont(KitTextStyle::subheadline), {}, line, true);
  errorText_->setMaximumHeight(errorText_->fontMetrics().lineSpacing() * 2 + 2);
  auto* dismiss = KitSymbolButton::glyphButton(
      QStringLiteral("xmark"), 9, 16, [this] { return env_.theme.currentTheme().textSecondary; },
      QStringLiteral("关闭"), line);
  connect(dismiss, &QAbstractButton::clicked, this, [this] {
    env_.server.setLastError({});
    env_.chat.setCanRetryReply(false);
  });
  retry_ = new KitButton(QStringLiteral("重试"), KitButton::Kind::text, line);
  connect(retry_, &QAbstractButton::clicked, this, [this] { env_.chat.retryReply(); });
  row->addWidget(icon);
  row->addWidget(errorText_, 1);
  row->addWidget(retry_);
  row->addWidget(dismiss);
  outer->addWidget(line);
  outer->addWidget(new KitDivider(env_.theme, Qt::Horizontal, region));
  painters_.append([this, icon] {
    kitSetSymbol(icon, QStringLiteral("exclamationmark.triangle.fill"),
                 SystemColors::forDarkMode(env_.theme.isDarkMode()).orange, 11);
    kitSetTextColour(errorText_, env_.theme.currentTheme().textSecondary);
  });
  return region;
}

QWidget* PPTChatView::buildEmptyState() {
  auto* empty = new QWidget(this);
  auto* outer = new QVBoxLayout(empty);
  outer->setContentsMargins(20, 20, 20, 20);
  outer->addStretch(1);
  auto* column = new QVBoxLayout;
  column->setSpacing(16);
  auto* wand = kitSymbol(empty);
  column->addWidget(wand, 0, Qt::AlignHCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  auto* title = kitLabel(QStringLiteral("和 Velto 聊聊你的 PPT"),
                         kitFont(KitTextStyle::title3, QFont::DemiBold), {}, empty);
  auto* hint = kitLabel(QStringLiteral("说清楚主题和需求，再点「确认生成」"),
                        kitFont(KitTextStyle::callout), {}, empty, true);
  // A narrow chat wraps the texts rather than cutting them.
  title->setWordWrap(true);
  title->setAlignment(Qt::AlignHCenter);
  hint->setAlignment(Qt::AlignHCenter);
  texts->addWidget(title);
  texts->addWidget(hint);
  column->addLayout(texts);
  auto* examples = new QVBoxLayout;
  examples->setSpacing(8);
  for (const QString& example : starterExamples()) {
    auto* button = new KitSymbolButton(empty);
    button->setText(example);
    button->setLookSource([this] {
      KitSymbolButton::Look look;
      const Theme& colours = env_.theme.currentTheme();
      look.symbol = QStringLiteral("lightbulb");
      look.symbolSize = 10;
      look.font = kitFont(KitTextStyle::callout);
      look.colour = colours.textSecondary;
      look.spacing = 6;
      look.padX = 10;
      look.height = 26;
      look.face = faded(colours.text, 0.05);
      look.radius = 8;
      look.leading = true;
      return look;
    });
    connect(button, &QAbstractButton::clicked, this, [this, example] { useExample(example); });
    examples->addWidget(button, 0, Qt::AlignLeft);
    examples_.append(button);
  }
  auto* exampleHolder = new QHBoxLayout;
  exampleHolder->addStretch(1);
  exampleHolder->addLayout(examples);
  exampleHolder->addStretch(1);
  column->addLayout(exampleHolder);
  outer->addLayout(column);
  outer->addStretch(1);
  painters_.append([this, wand, title, hint] {
    const Theme& colours = env_.theme.currentTheme();
    kitSetSymbol(wand, QStringLiteral("wand.and.stars"), faded(colours.accent, 0.5), 42);
    kitSetTextColour(title, colours.text);
    kitSetTextColour(hint, colours.textSecondary);
  });
  return empty;
}

QWidget* PPTChatView::buildInputBar() {
  auto* holder = new QWidget(this);
  auto* margins = new QHBoxLayout(holder);
  margins->setContentsMargins(12, 8, 12, 12);
  auto* box = new KitBox(
      [this] {
        const Theme& colours = env_.theme.currentTheme();
        return KitBox::Look{colours.surfaceBackground, colours.border, 10};
      },
      holder);
  box->setMinimumHeight(80);
  auto* row = rowIn(box, 12, 10, 10);
  input_ = new PPTChatInput(box);
  input_->setAccessibleName(QStringLiteral("描述主题和需求"));
  input_->returnAction = [this] {
    if (!canSend()) return false;
    send();
    return true;
  };
  send_ = new KitSymbolButton(box);
  send_->setLookSource([this] {
    KitSymbolButton::Look look;
    const Theme& colours = env_.theme.currentTheme();
    const bool generating = env_.chat.isGenerating();
    look.symbol =
        generating ? QStringLiteral("stop.circle.fill") : QStringLiteral("arrow.up.circle.fill");
    look.symbolSize = 26;
    look.colour = generating || canSend() ? colours.accent : colours.textSecondary;
    look.height = 30;
    look.minWidth = 30;
    return look;
  });
  connect(send_, &QAbstractButton::clicked, this, &PPTChatView::sendOrStop);
  connect(input_, &QPlainTextEdit::textChanged, this, &PPTChatView::sync);
  row->addWidget(input_, 1, Qt::AlignBottom);
  row->addWidget(send_, 0, Qt::AlignBottom);
  margins->addWidget(box);
  painters_.append([this] {
    QPalette palette = input_->palette();
    palette.setColor(QPalette::Text, env_.theme.currentTheme().text);
    palette.setColor(QPalette::PlaceholderText, env_.theme.currentTheme().tertiaryLabel);
    input_->setPalette(palette);
  });
  return holder;
}

bool PPTChatView::canSend() const {
  // Line breaks alone are blank too: a turn of them would show as an empty bubble.
  return !input_->toPlainText().trimmed().isEmpty() && !env_.chat.isGenerating();
}

bool PPTChatView::showsConfirmButton() const {
  if (env_.chat.phase() != PPTPhase::planning || env_.chat.isGenerating()) return false;
  for (const PPTChatMessage& message : env_.chat.messages())
    if (message.role == PPTChatMessage::Role::assistant && !message.text.isEmpty()) return true;
  return false;
}

QString PPTChatView::inputPlaceholder() const {
  switch (env_.chat.phase()) {
    case PPTPhase::planning:
      return QStringLiteral("描述主题和需求...");
    case PPTPhase::chatting:
      return QStringLiteral("AI 正在回复...");
    case PPTPhase::generating:
      return QStringLiteral("正在生成幻灯片...");
    case PPTPhase::reviewing:
      return QStringLiteral("对话修改全局风格；输入【重新生成】可重做...");
    case PPTPhase::modifying:
      return QStringLiteral("AI 正在修改...");
  }
  return {};
}

void PPTChatView::send() {
  const QString text = trimBlanks(input_->toPlainText());
  if (!canSend()) return;
  input_->clearFocus();
  input_->clear();
  env_.chat.sendMessage(text);
}

void PPTChatView::sendOrStop() {
  if (env_.chat.isGenerating())
    env_.chat.stopGeneration();
  else
    send();
}

void PPTChatView::confirm() {
  input_->clearFocus();
  env_.chat.confirmGeneration();
}

void PPTChatView::useExample(const QString& example) {
  input_->setPlainText(example);
}

QString PPTChatView::cloudStatusText() const {
  return cloudText_->text();
}

QString PPTChatView::cloudPercentText() const {
  return cloudPercent_->isVisibleTo(cloudRegion_) ? cloudPercent_->text() : QString();
}

bool PPTChatView::showsEmptyState() const {
  return content_->currentWidget() == empty_;
}

void PPTChatView::syncMessages() {
  const QList<PPTChatMessage>& messages = env_.chat.messages();
  bool sameRows = bubbles_.size() == messages.size();
  for (qsizetype index = 0; sameRows && index < messages.size(); ++index)
    sameRows = bubbles_.at(index)->message().id == messages.at(index).id;
  if (sameRows) {
    for (qsizetype index = 0; index < messages.size(); ++index)
      if (!(bubbles_.at(index)->message() == messages.at(index)))
        bubbles_.at(index)->setMessage(messages.at(index));
  } else {
    // A message's row is kept while the message is: only the rows of new messages are made and
    // those of removed ones go, then the rows stand in the messages' order.
    QHash<QUuid, PPTMessageBubble*> kept;
    for (PPTMessageBubble* bubble : std::exchange(bubbles_, {})) {
      column_->rows()->removeWidget(bubble);
      kept.insert(bubble->message().id, bubble);
    }
    for (const PPTChatMessage& message : messages) {
      PPTMessageBubble* bubble = kept.take(message.id);
      if (!bubble)
        bubble = new PPTMessageBubble(message, env_.theme, scroll_->widget());
      else if (!(bubble->message() == message))
        bubble->setMessage(message);
      column_->appendRow(bubble);
      bubbles_.append(bubble);
    }
    for (PPTMessageBubble* gone : std::as_const(kept)) gone->deleteLater();
    content_->setCurrentWidget(messages.isEmpty() ? empty_ : static_cast<QWidget*>(scroll_));
    column_->scrollToBottom();
  }
  // The list follows a reply that streams into the last row, whatever the user scrolled.
  const qsizetype length = messages.isEmpty() ? -1 : messages.constLast().text.size();
  if (sameRows && length != lastTextLength_) column_->scrollToBottom();
  lastTextLength_ = length;
  sync();
}

void PPTChatView::sync() {
  const PPTService& chat = env_.chat;
  const ServerPPTService& server = env_.server;
  const SwissPPTService& decks = env_.decks;
  const bool generating = chat.isGenerating();

  newChat_->setEnabled(!generating);
  history_->update();
  resumeRegion_->setVisible(decks.hasResumableGeneration() && !decks.isGenerating() &&
                            !chat.isSwissActive());
  resumeInfo_->setText(decks.resumableInfo());

  cloudRegion_->setVisible(server.isBusy());
  cloudText_->setText(server.runningMessage().isEmpty() ? QStringLiteral("正在云端生成…")
                                                        : server.runningMessage());
  const bool queued = server.queuePosition().has_value();
  cloudPercent_->setVisible(!queued);
  cloudPercent_->setText(QString::number(server.progressPct()) + QLatin1Char('%'));
  stopCloud_->setVisible(server.running().has_value());
  if (queued) {
    progress_->setRange(0, 0);
  } else {
    progress_->setRange(0, 100);
    progress_->setValue(int(std::clamp<qint64>(server.progressPct(), 0, 100)));
  }

  // A server task's failure comes first; a reply that broke off can be asked for again.
  const bool brokenOff = server.lastError().isEmpty() && chat.canRetryReply();
  errorRegion_->setVisible(!server.lastError().isEmpty() || brokenOff);
  errorText_->setText(brokenOff ? chat.errorMessage().value_or(QString()) : server.lastError());
  retry_->setVisible(brokenOff);
  retry_->setEnabled(!generating);

  stripRegion_->setVisible(chat.phase() == PPTPhase::planning);
  confirmRow_->setVisible(showsConfirmButton());
  confirm_->setEnabled(!generating);

  // The editor repaints by itself only when its hint appears or goes, not when the hint's text
  // changes while it shows.
  if (const QString hint = inputPlaceholder(); hint != input_->placeholderText()) {
    input_->setPlaceholderText(hint);
    input_->viewport()->update();
  }
  send_->setEnabled(generating || canSend());
  send_->setToolTip(generating ? QStringLiteral("停止") : QStringLiteral("发送"));
  send_->setAccessibleName(send_->toolTip());
  newChat_->update();
  send_->update();
}

void PPTChatView::restyle() {
  for (const auto& paint : painters_) paint();
  update();
}

void PPTChatView::takePendingDraft() {
  const std::optional<QString> draft = env_.chat.pendingInputDraft();
  if (!draft || draft->isEmpty()) return;
  input_->setPlainText(*draft);
  input_->moveCursor(QTextCursor::End);
  input_->setFocus();
  // Cleared on the next turn, so the draft is taken once.
  QTimer::singleShot(0, &env_.chat, [chat = QPointer<PPTService>(&env_.chat)] {
    if (chat) chat->setPendingInputDraft(std::nullopt);
  });
}

void PPTChatView::refreshServerTasks() {
  const std::optional<FeatureConfig> flags = env_.features.cachedConfig();
  if (!flags || !FeatureConfigService::isEnabled(FeatureKey::officePptServerGen, *flags)) return;
  env_.server.loadTasks([server = QPointer<ServerPPTService>(&env_.server)] {
    if (server) server->resumeRunningTasks();
  });
}

void PPTChatView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  sync();
  takePendingDraft();
  refreshServerTasks();
  column_->scrollToBottom();
}

void PPTChatView::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), env_.theme.currentTheme().background);
}
