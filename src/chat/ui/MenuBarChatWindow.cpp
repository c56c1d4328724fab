#include "chat/ui/MenuBarChatWindow.h"

#include "chat/engine/ChatEngine.h"
#include "chat/engine/ImageShrink.h"
#include "chat/sessions/ConversationService.h"
#include "chat/ui/ElidedLabel.h"
#include "core/Guarded.h"
#include "state/AppState.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitLaidOut.h"
#include "ui/KitLayout.h"
#include "ui/KitLayoutClear.h"
#include "ui/KitReturnSends.h"
#include "ui/KitRowButton.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace {

QFrame* divider(QWidget* parent, const QColor& color) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  QPalette palette = line->palette();
  palette.setColor(QPalette::WindowText, color);
  line->setPalette(palette);
  return line;
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

// One pending attachment: an image thumbnail or the file's name, with a remove button.
QWidget* pendingChip(const MessageAttachment& attachment, const ThemeManager& theme,
                     std::function<void()> onRemove, QWidget* parent) {
  auto* chip = new QFrame(parent);
  chip->setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout(chip);
  row->setContentsMargins(6, 4, 4, 4);
  auto* label = new QLabel(chip);
  if (attachment.preview && !attachment.preview->isNull())
    label->setPixmap(QPixmap::fromImage(
        attachment.preview->scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  else
    label->setText(attachment.image.fileName.value_or(QStringLiteral("文件")));
  label->setFont(appFont(12));
  setTextColor(label, theme.currentTheme().text);
  KitButton* remove = KitButton::iconButton(QStringLiteral("xmark"), QStringLiteral("移除"), chip);
  remove->setButtonSize(KitButton::Size::small);
  QObject::connect(remove, &QAbstractButton::clicked, chip, std::move(onRemove));
  row->addWidget(label);
  row->addWidget(remove);
  return chip;
}

}  // namespace

ChatWindowView::ChatWindowView(Environment environment, QWidget* parent)
    : QWidget(parent),
      env_(std::move(environment)),
      activeAgentId_(env_.state.activeAgentId()),
      banner_(new QWidget(this)),
      bannerText_(new QLabel(banner_)),
      composer_(new QWidget(this)),
      strip_(new QWidget(composer_)),
      editor_(new QPlainTextEdit(composer_)),
      attachButton_(
          KitButton::iconButton(QStringLiteral("plus"), QStringLiteral("添加附件"), composer_)),
      sendButton_(new QToolButton(composer_)),
      placeholder_(new QWidget(this)),
      scrollDebounce_(new QTimer(this)) {
  setMinimumSize(400, 500);
  setAcceptDrops(true);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, env_.theme.panelBackground());
  setPalette(palette);
  const Theme& look = env_.theme.currentTheme();
  const SystemColors& system = SystemColors::forDarkMode(env_.theme.isDarkMode());

  auto* layout = kitColumn(this, {}, 0);

  // The context warning, with its own divider, while the engine has one.
  auto* bannerBox = kitColumn(banner_, {}, 0);
  auto* bannerRow = kitRow(nullptr, {14, 8, 14, 8}, 8);
  auto* warning = new QLabel(banner_);
  warning->setPixmap(Icons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), system.orange,
                                   14, devicePixelRatioF()));
  bannerText_->setWordWrap(true);
  bannerText_->setFont(appFont(15));
  setTextColor(bannerText_, look.text);
  KitButton* dismiss =
      KitButton::iconButton(QStringLiteral("xmark"), QStringLiteral("关闭"), banner_);
  dismiss->setButtonSize(KitButton::Size::small);
  dismiss->setObjectName(QStringLiteral("dismissContextWarning"));
  connect(dismiss, &QAbstractButton::clicked, this,
          [this] { env_.engine.dismissContextWarning(); });
  bannerRow->addWidget(warning, 0, Qt::AlignTop);
  bannerRow->addWidget(bannerText_, 1);
  bannerRow->addWidget(dismiss, 0, Qt::AlignTop);
  banner_->setAutoFillBackground(true);
  QPalette bannerPalette = banner_->palette();
  bannerPalette.setColor(QPalette::Window, withOpacity(system.orange, 0.1));
  banner_->setPalette(bannerPalette);
  bannerBox->addLayout(bannerRow);
  bannerBox->addWidget(divider(banner_, look.border));
  layout->addWidget(banner_);

  // The message list.
  list_ = env_.makeList ? env_.makeList(this) : new QWidget(this);
  layout->addWidget(list_, 1);
  listDivider_ = divider(this, look.border);
  layout->addWidget(listDivider_);

  // The office files row: the menu at the right.
  auto* officeRow = new QHBoxLayout;
  officeRow->setContentsMargins(12, 0, 12, 0);
  officeRow->addStretch(1);
  if (QWidget* menu = env_.neighbours->office->makeOfficeFilesMenu(this))
    officeRow->addWidget(menu);
  layout->addLayout(officeRow);

  // The composer box.
  auto* composerOuter = kitColumn(composer_, {12 + 12, 8 + 8, 12 + 12, 8 + 8}, 8);
  new QHBoxLayout(strip_);
  strip_->layout()->setContentsMargins(0, 4, 0, 4);
  strip_->layout()->setSpacing(8);
  composerOuter->addWidget(strip_);
  auto* inputRow = new QHBoxLayout;
  inputRow->setSpacing(8);
  connect(attachButton_, &QAbstractButton::clicked, this, &ChatWindowView::pickAttachments);
  editor_->setFont(appFont(15));
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->setMinimumHeight(28);
  editor_->setMaximumHeight(72);
  editor_->setTabChangesFocus(true);
  editor_->installEventFilter(this);
  QPalette editorPalette = editor_->palette();
  editorPalette.setColor(QPalette::Base, system.controlBackground);
  editorPalette.setColor(QPalette::Text, look.text);
  editor_->setPalette(editorPalette);
  connect(editor_, &QPlainTextEdit::textChanged, this, &ChatWindowView::refreshState);
  sendButton_->setAutoRaise(true);
  sendButton_->setIconSize(QSize(28, 28));
  connect(sendButton_, &QToolButton::clicked, this, [this] {
    if (env_.engine.isPending())
      stop();
    else
      send();
  });
  inputRow->addWidget(attachButton_, 0, Qt::AlignBottom);
  inputRow->addWidget(editor_, 1);
  inputRow->addWidget(sendButton_, 0, Qt::AlignBottom);
  composerOuter->addLayout(inputRow);
  composer_->installEventFilter(this);
  composer_->setAttribute(Qt::WA_Hover);
  layout->addWidget(composer_);

  // Without a session: in the list's and the composer's place, what the hint asks for, a new
  // session or one of the newest the app holds.
  auto* placeholderColumn = kitColumn(placeholder_, {24, 16, 24, 16}, 12);
  placeholderColumn->addStretch(1);
  auto* hintRow = new QHBoxLayout;
  hintRow->setSpacing(6);
  hintRow->addStretch(1);
  auto* bubble = new QLabel(placeholder_);
  bubble->setPixmap(Icons::pixmap(QStringLiteral("bubble.left"),
                                  withOpacity(look.textSecondary, 0.5), 15, devicePixelRatioF()));
  auto* hint = new QLabel(QStringLiteral("请先新建或选择一个会话"), placeholder_);
  hint->setFont(appFont(15));
  setTextColor(hint, look.textSecondary);
  hintRow->addWidget(bubble);
  hintRow->addWidget(hint);
  hintRow->addStretch(1);
  placeholderColumn->addLayout(hintRow);
  newConversation_ =
      new KitButton(QStringLiteral("新会话"), KitButton::Kind::primary, placeholder_);
  newConversation_->setObjectName(QStringLiteral("newConversation"));
  connect(newConversation_, &QAbstractButton::clicked, this, &ChatWindowView::startConversation);
  placeholderColumn->addWidget(newConversation_, 0, Qt::AlignHCenter);
  placeholderColumn->addSpacing(8);
  // The recent sessions keep to a reading width, centred in a wide window: the box takes the
  // row's width up to its maximum before the stretches beside it take any.
  auto* recentBox = new QWidget(placeholder_);
  recentBox->setMaximumWidth(360);
  auto* recentRow = new QHBoxLayout;
  recentRow->addStretch(1);
  recentRow->addWidget(recentBox, 1000);
  recentRow->addStretch(1);
  auto* recentColumn = kitColumn(recentBox, {}, 6);
  recentTitle_ = new QLabel(QStringLiteral("最近会话"), recentBox);
  recentTitle_->setFont(appFont(12, QFont::Medium));
  setTextColor(recentTitle_, look.textSecondary);
  recentColumn->addWidget(recentTitle_);
  recent_ = new QWidget(recentBox);
  kitColumn(recent_, {}, 4);
  recentColumn->addWidget(recent_);
  placeholderColumn->addLayout(recentRow);
  placeholderColumn->addStretch(1);
  layout->addWidget(placeholder_, 1);

  scrollDebounce_->setSingleShot(true);
  scrollDebounce_->setInterval(scrollDebounceMSecs);
  connect(scrollDebounce_, &QTimer::timeout, this, [this] {
    if (env_.scrollListToBottom) env_.scrollListToBottom(list_);
  });

  WebSocketChatService& engine = env_.engine;
  connect(&engine, &WebSocketChatService::messagesChanged, this, &ChatWindowView::followMessages);
  for (auto signal :
       {&WebSocketChatService::isPendingChanged, &WebSocketChatService::currentSessionIdChanged,
        &WebSocketChatService::contextWarningChanged})
    connect(&engine, signal, this, &ChatWindowView::refreshState);
  connect(&env_.conversations, &ConversationService::conversationsChanged, this,
          &ChatWindowView::refreshRecent);
  connect(&env_.state, &AppState::activeAgentIdChanged, this, [this] {
    if (env_.state.activeAgentId() == activeAgentId_) return;
    activeAgentId_ = env_.state.activeAgentId();
  });
  if (env_.presentLightbox) env_.presentLightbox(this);
  followMessages();
  refreshState();
  refreshPending();
  refreshRecent();
}

QString ChatWindowView::inputText() const {
  return editor_->toPlainText();
}

void ChatWindowView::setInputText(const QString& text) {
  editor_->setPlainText(text);
  editor_->moveCursor(QTextCursor::End);
}

bool ChatWindowView::canSend() const {
  return (!inputText().trimmed().isEmpty() || !pending_.isEmpty()) && !env_.engine.isPending();
}

void ChatWindowView::send() {
  const QString text = inputText().trimmed();
  if (text.isEmpty() && pending_.isEmpty()) return;
  if (env_.engine.isPending()) return;
  const QList<MessageAttachment> attachments = std::exchange(pending_, {});
  editor_->clear();
  refreshPending();
  env_.engine.sendToSessionAgent(text, attachments);
}

void ChatWindowView::stop() {
  env_.engine.stop();
}

void ChatWindowView::attachFile(const QString& path, const QByteArray& bytes) {
  const QString mime =
      env_.mimeType ? env_.mimeType(path) : QStringLiteral("application/octet-stream");
  const bool image = mime.startsWith(QLatin1String("image/"));
  const QString absolute = QFileInfo(path).absoluteFilePath();
  MessageAttachment attachment = MessageAttachment::make(
      {.data = bytes,
       .mimeType = mime,
       .fileName = QFileInfo(path).fileName(),
       .localPath = image ? std::nullopt : std::optional<QString>(absolute)});
  if (!image && env_.recordLocalAttachment) env_.recordLocalAttachment(absolute);
  pending_ << attachment;
  refreshPending();
}

void ChatWindowView::addPNGImage(const QByteArray& png) {
  pending_ << MessageAttachment::make({.data = png, .mimeType = QStringLiteral("image/png")});
  refreshPending();
}

void ChatWindowView::pasteImage(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return;
  addPNGImage(png);
}

void ChatWindowView::takeFile(const QString& path) {
  if (env_.videoLimit) {
    if (const std::optional<QString> message = env_.videoLimit(path)) {
      if (env_.showVideoLimitToast) env_.showVideoLimitToast(*message);
      return;
    }
  }
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return;
  attachFile(path, file.readAll());
}

void ChatWindowView::removePendingImage(const QString& id) {
  pending_.removeIf([&](const MessageAttachment& a) { return a.image.id == id; });
  refreshPending();
}

void ChatWindowView::onAppear() {
  if (env_.engine.connectionState().kind != WSConnectionState::Kind::connected)
    env_.engine.connect();
  const std::optional<QString> draft = env_.state.pendingChatDraft();
  if (draft && !draft->isEmpty()) {
    setInputText(*draft);
    env_.state.setPendingChatDraft(std::nullopt);
  }
}

bool ChatWindowView::scrollPending() const {
  return scrollDebounce_->isActive();
}

void ChatWindowView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (appeared_) return;
  appeared_ = true;
  onAppear();
  QTimer::singleShot(50, this, &ChatWindowView::scrollToBottom);
}

void ChatWindowView::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() || event->mimeData()->hasImage()) event->acceptProposedAction();
}

void ChatWindowView::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  if (data->hasUrls()) {
    for (const QUrl& url : data->urls())
      if (url.isLocalFile()) takeFile(url.toLocalFile());
  } else if (data->hasImage()) {
    pasteImage(qvariant_cast<QImage>(data->imageData()));
  }
  event->acceptProposedAction();
}

bool ChatWindowView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (kitIsSendKey(*key)) {
      send();
      return true;
    }
    if (key->matches(QKeySequence::Paste)) {
      const QMimeData* data = QGuiApplication::clipboard()->mimeData();
      if (data && data->hasUrls() && !data->urls().isEmpty() &&
          data->urls().first().isLocalFile()) {
        for (const QUrl& url : data->urls()) takeFile(url.toLocalFile());
        return true;
      }
      if (data && data->hasImage()) {
        pasteImage(qvariant_cast<QImage>(data->imageData()));
        return true;
      }
    }
  }
  if (watched == composer_ &&
      (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)) {
    composer_->setProperty("inputHovered", event->type() == QEvent::HoverEnter);
    composer_->update();
  }
  if (watched == composer_ && event->type() == QEvent::Paint) {
    QPainter painter(composer_);
    painter.setRenderHint(QPainter::Antialiasing);
    const SystemColors& system = SystemColors::forDarkMode(env_.theme.isDarkMode());
    const Theme& look = env_.theme.currentTheme();
    const bool hovered = composer_->property("inputHovered").toBool();
    painter.setBrush(system.controlBackground);
    painter.setPen(QPen(hovered ? withOpacity(look.accent, 0.4) : withOpacity(look.text, 0.1), 1));
    painter.drawRoundedRect(QRectF(composer_->rect()).adjusted(12.5, 8.5, -12.5, -8.5), 10, 10);
  }
  return QWidget::eventFilter(watched, event);
}

void ChatWindowView::followMessages() {
  // The list redraws its own rows; here only the window's rule of going to the end.
  const WebSocketChatService::Messages& messages = env_.engine.messages();
  const QString lastText = messages.isEmpty() ? QString() : messages.constLast().text;
  if (messages.size() != lastCount_)
    scrollToBottom();
  else if (lastText != lastText_)
    scheduleScrollToBottom();
  lastCount_ = messages.size();
  lastText_ = lastText;
}

void ChatWindowView::scrollToBottom() {
  if (env_.engine.messages().isEmpty()) return;
  scrollDebounce_->stop();
  if (env_.scrollListToBottom) env_.scrollListToBottom(list_);
}

void ChatWindowView::scheduleScrollToBottom() {
  if (env_.engine.messages().isEmpty()) return;
  scrollDebounce_->start();
}

void ChatWindowView::refreshState() {
  const auto& warning = env_.engine.contextWarning();
  banner_->setVisible(warning.has_value());
  bannerText_->setText(warning.value_or(QString()));
  const bool hasSession = env_.engine.currentSessionId().has_value();
  list_->setVisible(hasSession);
  listDivider_->setVisible(hasSession);
  composer_->setVisible(hasSession);
  const bool placeholderWasShown = !placeholder_->isHidden();
  placeholder_->setVisible(!hasSession);
  if (!hasSession && !placeholderWasShown) refreshRecent();
  const bool pending = env_.engine.isPending();
  attachButton_->setEnabled(!pending);
  editor_->setEnabled(!pending);
  const Theme& look = env_.theme.currentTheme();
  if (pending) {
    sendButton_->setIcon(Icons::icon(QStringLiteral("stop.circle.fill"),
                                     SystemColors::forDarkMode(env_.theme.isDarkMode()).red, 28));
    sendButton_->setToolTip(QStringLiteral("停止"));
    sendButton_->setEnabled(true);
  } else {
    sendButton_->setIcon(Icons::icon(QStringLiteral("arrow.up.circle.fill"),
                                     canSend() ? look.accent : withOpacity(look.textSecondary, 0.4),
                                     28));
    sendButton_->setToolTip(QStringLiteral("发送"));
    sendButton_->setEnabled(canSend());
  }
}

void ChatWindowView::refreshPending() {
  QLayout* strip = strip_->layout();
  kitClearLayout(strip);
  for (const MessageAttachment& attachment : std::as_const(pending_)) {
    const QString id = attachment.image.id;
    strip->addWidget(pendingChip(
        attachment, env_.theme,
        [this, id] { QTimer::singleShot(0, this, [this, id] { removePendingImage(id); }); },
        strip_));
  }
  static_cast<QHBoxLayout*>(strip)->addStretch(1);
  strip_->setVisible(!pending_.isEmpty());
  refreshState();
}

QList<QAbstractButton*> ChatWindowView::recentConversationButtons() const {
  return kitLaidOut<QAbstractButton>(recent_->layout());
}

void ChatWindowView::startConversation() {
  if (creating_) return;
  creating_ = true;
  newConversation_->setEnabled(false);
  // Made by the service, the session becomes the shown one and the composer takes its place;
  // the button waits for the answer so that a second press makes no second session.
  env_.conversations.createConversation(
      std::nullopt, std::nullopt, guarded(this, [this](const std::optional<Conversation>& made) {
        creating_ = false;
        newConversation_->setEnabled(true);
        if (!made)
          env_.state.showBubble(QStringLiteral("新会话没建成，请稍后再试"), BubbleColor::warning,
                                3);
      }));
}

void ChatWindowView::refreshRecent() {
  // Offered only while no session shows; the offer is made afresh when none shows again.
  if (env_.engine.currentSessionId()) return;
  Conversations newest = env_.conversations.conversations();
  std::stable_sort(newest.begin(), newest.end(), [](const Conversation& a, const Conversation& b) {
    return a.updatedAt > b.updatedAt;
  });
  if (newest.size() > recentConversationLimit) newest.resize(recentConversationLimit);
  // A click on a row may be what changed the list: the old rows go after it.
  kitRetireLayoutWidgets(recent_->layout());
  const Theme& look = env_.theme.currentTheme();
  const SystemColors& system = SystemColors::forDarkMode(env_.theme.isDarkMode());
  for (const Conversation& conversation : std::as_const(newest)) {
    auto* row = new KitRowButton(recent_);
    row->setObjectName(QStringLiteral("recentConversation"));
    row->setProperty("sessionId", conversation.id);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->setFace(system.controlBackground, withOpacity(look.text, 0.08), 8);
    row->row()->setContentsMargins(12, 8, 12, 8);
    const QString title = conversation.title.trimmed().isEmpty() ? QStringLiteral("新对话")
                                                                 : conversation.title.trimmed();
    row->setAccessibleName(title);
    row->row()->addWidget(new ElidedLabel(title, appFont(14), look.text, Qt::ElideRight, row), 1);
    connect(row, &QAbstractButton::clicked, this,
            [this, conversation] { env_.conversations.switchConversation(conversation); });
    recent_->layout()->addWidget(row);
  }
  recentTitle_->setVisible(!newest.isEmpty());
}

void ChatWindowView::pickAttachments() {
  if (!env_.pickFiles) return;
  for (const QString& path : env_.pickFiles(this)) takeFile(path);
}
