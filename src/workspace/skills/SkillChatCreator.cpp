#include "workspace/skills/SkillChatCreator.h"

#include "api/ServiceEndpoint.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/SkillViewColors.h"
#include "ui/SpinnerView.h"
#include "ui/WithOpacity.h"
#include "workspace/skills/SkillPaneParts.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using namespace SkillPaneParts;

namespace {

const QString kNoAddress = QStringLiteral("服务地址未配置");
const QString kConnectionFailed = QStringLiteral("连接失败：");
// An event is a few lines of JSON; text that never closes one is not kept without bound.
constexpr qsizetype kMaxPendingEvent = 1024 * 1024;

// Qt reports HTTP error statuses as errors too; the body is read whatever the status, so only
// the transfer's own failures count.
bool transferFailed(QNetworkReply::NetworkError error) {
  return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// One request of the creator and its streamed reply. It lives beside the session rather than in
// the pane, so that it runs to its end, and calls `onCreated`, after the pane is gone.
class SkillCreationRun : public QObject {
 public:
  enum class End { finished, failed, dropped };
  using OnMessage = std::function<void(const SkillChatMessage&)>;
  using OnEnd = std::function<void(End)>;

  SkillCreationRun(const SkillViewsContext& context, OnMessage onMessage, OnEnd onEnd,
                   std::function<void()> onCreated)
      : QObject(&context.session),
        config_(context.config),
        stamp_(context.config.ownerStamp()),
        onMessage_(std::move(onMessage)),
        onEnd_(std::move(onEnd)),
        onCreated_(std::move(onCreated)) {}

  void start(const SkillViewsContext& context, const QString& prompt) {
    const std::optional<QUrl> url =
        context.endpoint.restURL(QStringLiteral("/api/native/chat/events"));
    if (context.endpoint.apiBaseURL().isEmpty() || !url) {
      fail(kNoAddress);
      return;
    }
    QNetworkRequest request(*url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    context.endpoint.applyCommonHeaders(request);
    request.setRawHeader("X-Client-OS", "macos");
    request.setTransferTimeout(SkillChatCreator::requestTimeoutMs);
    // Only the newest message: no session, no history, no tools.
    const QJsonObject body{
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("content"), prompt}}}}};
    reply_ = context.session.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply_, &QNetworkReply::readyRead, this, [this] { read(); });
    connect(reply_, &QNetworkReply::finished, this, [this] { finish(); });
  }

 private:
  bool stillOwned() {
    if (config_.ownsWork(stamp_)) return true;
    // The user or tenant changed: nothing of this run reaches the new owner.
    end(End::dropped);
    return false;
  }

  void read() {
    if (ended_ || !stillOwned()) return;
    for (const QString& payload : splitter_.add(reply_->readAll()))
      if (const auto message = SkillChatEvents::messageFromPayload(payload)) add(*message);
    if (splitter_.pending().size() > kMaxPendingEvent)
      fail(kConnectionFailed + QStringLiteral("事件过长"));
  }

  void finish() {
    if (ended_) return;
    read();
    if (ended_) return;
    if (transferFailed(reply_->error()))
      fail(kConnectionFailed + reply_->errorString());
    else
      end(hadError_ ? End::failed : End::finished);
  }

  void add(const SkillChatMessage& message) {
    if (message.kind == SkillChatMessage::Kind::error) hadError_ = true;
    if (onMessage_) onMessage_(message);
  }

  void fail(const QString& text) {
    add({SkillChatMessage::Kind::error, text, {}, false});
    end(End::failed);
  }

  void end(End how) {
    if (std::exchange(ended_, true)) return;
    if (reply_) {
      reply_->disconnect(this);
      if (reply_->isRunning()) reply_->abort();
      reply_->deleteLater();
    }
    if (onEnd_) onEnd_(how);
    if (how != End::finished) {
      deleteLater();
      return;
    }
    QTimer::singleShot(SkillChatCreator::createdDelayMs, this, [this] {
      if (onCreated_ && config_.ownsWork(stamp_)) onCreated_();
      deleteLater();
    });
  }

  const ConfigManager& config_;
  const OwnerStamp stamp_;
  OnMessage onMessage_;
  OnEnd onEnd_;
  std::function<void()> onCreated_;
  QPointer<QNetworkReply> reply_;
  SkillChatEventSplitter splitter_;
  bool hadError_ = false;
  bool ended_ = false;
};

QString trimmedPrompt(const QString& text) {
  return text.trimmed();
}

}  // namespace

const QStringList& SkillChatCreator::examples() {
  static const QStringList list{
      QStringLiteral("创建一个技能 feishu-send-card：输入 user_id 和卡片内容 JSON，调用飞书消息卡片 API "
                     "发给对方"),
      QStringLiteral("创建一个技能 git-daily-report：扫描指定 Git 仓库，统计今天的提交记录并按作者汇总输出"),
      QStringLiteral("创建一个技能 kzq-query-order：输入订单号，调用 KZQ REST API "
                     "查询审批状态并返回结构化结果"),
      QStringLiteral("创建一个技能 notion-append：输入 page_id 和一段 Markdown，追加到指定 Notion 页面末尾"),
  };
  return list;
}

SkillChatCreator::SkillChatCreator(const SkillViewsContext& context,
                                   std::function<void()> onCreated, std::function<void()> onCancel,
                                   QWidget* parent)
    : QWidget(parent),
      context_(context),
      onCreated_(std::move(onCreated)),
      onCancel_(std::move(onCancel)) {
  setObjectName(QStringLiteral("SkillChatCreator"));
  // Text and symbols are coloured when built; a theme change recolours them.
  SkillViewColors::followTheme(this, [this] {
    retint(this);
    updateSendState();
    if (auto* spinner = runningRow_->findChild<SpinnerView*>())
      spinner->setColor(toneColor(PaneTone::secondary));
  });
  auto* column = kitColumn(this, {}, 0);

  QHBoxLayout* header = paneHeader(QStringLiteral("bubble.left.and.sparkles"), 20, 12,
                                   QStringLiteral("用自然语言创建技能"),
                                   QStringLiteral("描述你想要的功能，AI 会自动生成 skill.yaml 和脚本文件"));
  cancelButton_ = new KitButton(QStringLiteral("取消"), KitButton::Kind::secondary);
  cancelButton_->setButtonSize(KitButton::Size::small);
  connect(cancelButton_, &KitButton::clicked, this, [this] {
    if (onCancel_) onCancel_();
  });
  header->addWidget(cancelButton_);
  column->addLayout(header);
  column->addWidget(divider());

  content_ = new QStackedWidget;
  QScrollArea* examplesScroll = verticalScrollArea();
  auto* examplesPage = new QWidget;
  auto* examplesColumn = kitColumn(examplesPage, {16, 16, 16, 16}, 12);
  examplesColumn->addSpacing(8);
  examplesColumn->addWidget(
      label(QStringLiteral("试试这些示例："), captionFont(), PaneTone::secondary));
  for (const QString& example : examples()) {
    auto* button = new RoundedBox([] { return SkillViewColors::current().controlBackground; }, 8);
    button->setObjectName(QStringLiteral("example"));
    auto* row = kitRow(button, {10, 10, 10, 10}, 8);
    row->addWidget(symbol(QStringLiteral("lightbulb"), PaneTone::accent, 11), 0, Qt::AlignTop);
    auto* text = label(example, bodyFont(), PaneTone::primary);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    // An example only fills the input; the user sends it.
    button->setOnClick([this, example] { setInputText(example); });
    examplesColumn->addWidget(button);
    examples_.append(button);
  }
  examplesColumn->addStretch(1);
  examplesScroll->setWidget(examplesPage);
  content_->addWidget(examplesScroll);

  list_ = verticalScrollArea();
  auto* rowsPage = new QWidget;
  rowsLayout_ = kitColumn(rowsPage, {0, 12, 0, 12}, 10);
  runningRow_ = new QWidget;
  runningRow_->setObjectName(QStringLiteral("spinner"));
  auto* runningLayout = kitRow(runningRow_, {16, 0, 16, 0}, 8);
  runningLayout->addWidget(new SpinnerView(14, toneColor(PaneTone::secondary)));
  runningLayout->addWidget(
      label(QStringLiteral("AI 正在生成..."), captionFont(), PaneTone::secondary));
  runningLayout->addStretch(1);
  runningRow_->hide();
  rowsLayout_->addWidget(runningRow_);
  rowsLayout_->addStretch(1);
  list_->setWidget(rowsPage);
  // New rows keep the end of the conversation in view.
  connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          [this](int, int max) { list_->verticalScrollBar()->setValue(max); });
  content_->addWidget(list_);
  column->addWidget(content_, 1);
  column->addWidget(divider());

  auto* inputBar = kitRow(nullptr, {12, 8, 12, 8}, 8);
  auto* box = new RoundedBox([] { return SkillViewColors::current().textBackground; }, 8,
                             [] { return withOpacity(SkillViewColors::current().secondaryLabel, 0.2); });
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(8, 4, 8, 4);
  input_ = new QPlainTextEdit;
  input_->setObjectName(QStringLiteral("skillPrompt"));
  input_->setFrameShape(QFrame::NoFrame);
  input_->setFont(bodyFont());
  input_->setPlaceholderText(
      QStringLiteral("描述你想要的技能，例如：创建一个能发送飞书消息的技能..."));
  input_->setMinimumHeight(56);
  input_->setMaximumHeight(120);
  input_->viewport()->setAutoFillBackground(false);
  QPalette inputPalette = input_->palette();
  inputPalette.setColor(QPalette::Base, Qt::transparent);
  input_->setPalette(inputPalette);
  connect(input_, &QPlainTextEdit::textChanged, this, &SkillChatCreator::updateSendState);
  boxLayout->addWidget(input_);
  inputBar->addWidget(box, 1, Qt::AlignBottom);
  sendButton_ = new QToolButton;
  sendButton_->setObjectName(QStringLiteral("send"));
  sendButton_->setAccessibleName(QStringLiteral("发送"));
  sendButton_->setAutoRaise(true);
  sendButton_->setIconSize(QSize(30, 30));
  sendButton_->setCursor(Qt::PointingHandCursor);
  connect(sendButton_, &QToolButton::clicked, this, &SkillChatCreator::send);
  inputBar->addWidget(sendButton_, 0, Qt::AlignBottom);
  column->addLayout(inputBar);
  updateSendState();
}

QString SkillChatCreator::inputText() const {
  return input_->toPlainText();
}

void SkillChatCreator::setInputText(const QString& text) {
  input_->setPlainText(text);
}

bool SkillChatCreator::canSend() const {
  return !running_ && !trimmedPrompt(inputText()).isEmpty();
}

void SkillChatCreator::updateSendState() {
  const SkillViewColors colors = SkillViewColors::current();
  const bool enabled = canSend();
  sendButton_->setEnabled(enabled);
  sendButton_->setIcon(Icons::icon(QStringLiteral("arrow.up.circle.fill"),
                                   enabled ? colors.accent : withOpacity(colors.secondaryLabel, 0.4),
                                   30));
  cancelButton_->setVisible(!running_);
}

void SkillChatCreator::send() {
  const QString prompt = trimmedPrompt(inputText());
  if (prompt.isEmpty() || running_) return;
  input_->clear();
  running_ = true;
  runningRow_->show();
  appendMessage({SkillChatMessage::Kind::user, prompt, {}, false});
  updateSendState();
  auto* run = new SkillCreationRun(
      context_, guarded(this, [this](const SkillChatMessage& message) { appendMessage(message); }),
      guarded(
          this,
          [this](SkillCreationRun::End how) { finishRun(how != SkillCreationRun::End::finished); }),
      // The host's callback, not the pane's: it still runs once the pane is gone.
      onCreated_);
  run->start(context_, prompt);
}

void SkillChatCreator::finishRun(bool hadError) {
  running_ = false;
  runningRow_->hide();
  updateSendState();
  scrollToEnd();
  Q_EMIT runEnded(hadError);
}

void SkillChatCreator::appendError(const QString& text) {
  appendMessage({SkillChatMessage::Kind::error, text, {}, false});
  scrollToEnd();
}

void SkillChatCreator::appendMessage(const SkillChatMessage& message) {
  messages_.append(message);
  QWidget* row = makeRow(message);
  rows_.append(row);
  // Rows go before the running row and the closing stretch.
  rowsLayout_->insertWidget(rowsLayout_->count() - 2, row);
  content_->setCurrentWidget(list_);
  scrollToEnd();
}

void SkillChatCreator::scrollToEnd() {
  QScrollBar* bar = list_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

QWidget* SkillChatCreator::makeRow(const SkillChatMessage& message) const {
  using Kind = SkillChatMessage::Kind;
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 0, 16, 0);
  switch (message.kind) {
    case Kind::user: {
      row->setObjectName(QStringLiteral("user"));
      layout->addStretch(1);
      auto* bubble = new RoundedBox([] { return SkillViewColors::current().accent; }, 14);
      auto* inside = new QHBoxLayout(bubble);
      inside->setContentsMargins(12, 8, 12, 8);
      auto* text = label(message.text, bodyFont(), PaneTone::onAccent);
      text->setWordWrap(true);
      text->setTextInteractionFlags(Qt::TextSelectableByMouse);
      // A wrapping label asks for little width; the bubble takes what its text needs, up to a
      // reading width.
      text->setMinimumWidth(std::min(text->fontMetrics().horizontalAdvance(message.text) + 2, 420));
      inside->addWidget(text);
      layout->addWidget(bubble, 0);
      break;
    }
    case Kind::toolCall: {
      row->setObjectName(QStringLiteral("toolCall"));
      auto* card = new RoundedBox([] { return SkillViewColors::current().controlBackground; }, 8);
      auto* inside = kitRow(card, {10, 6, 10, 6}, 8);
      inside->addWidget(symbol(QStringLiteral("gear"), PaneTone::secondary, 11), 0, Qt::AlignTop);
      auto* lines = new QVBoxLayout;
      lines->setSpacing(2);
      lines->addWidget(label(message.text, monospacedFont(12, QFont::Medium), PaneTone::secondary));
      if (!message.summary.isEmpty()) {
        auto* summary = label(message.summary, monospacedFont(11), PaneTone::faint);
        summary->setWordWrap(true);
        summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 2);
        lines->addWidget(summary);
      }
      inside->addLayout(lines, 1);
      layout->addWidget(card, 1);
      break;
    }
    case Kind::toolResult: {
      row->setObjectName(QStringLiteral("toolResult"));
      layout->setSpacing(6);
      layout->addWidget(message.failed
                            ? symbol(QStringLiteral("xmark.circle.fill"), PaneTone::red, 11)
                            : symbol(QStringLiteral("checkmark.circle.fill"), PaneTone::green, 11));
      auto* text = label(message.text, monospacedFont(11), PaneTone::secondary);
      // One line: a long result is cut at the row's edge.
      text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      layout->addWidget(text, 1);
      break;
    }
    case Kind::assistant: {
      row->setObjectName(QStringLiteral("assistant"));
      auto* text = label(message.text, bodyFont(), PaneTone::primary);
      text->setWordWrap(true);
      text->setTextInteractionFlags(Qt::TextSelectableByMouse);
      layout->addWidget(text, 1);
      break;
    }
    case Kind::error: {
      row->setObjectName(QStringLiteral("error"));
      layout->setSpacing(6);
      layout->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), PaneTone::red, 13),
                        0, Qt::AlignTop);
      auto* text = label(message.text, bodyFont(), PaneTone::red);
      text->setWordWrap(true);
      layout->addWidget(text, 1);
      break;
    }
  }
  return row;
}
