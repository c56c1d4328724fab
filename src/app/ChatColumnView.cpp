#include "app/ChatColumnView.h"

#include "app/ViewPlaceholder.h"
#include "chat/composer/ChatComposerView.h"
#include "chat/composer/ComposerChrome.h"
#include "chat/composer/ComposerHintsView.h"
#include "chat/composer/ComposerModel.h"
#include "chat/composer/ComposerToolRow.h"
#include "chat/composer/ForcedSkillBanner.h"
#include "chat/composer/PasteAwareTextView.h"
#include "chat/composer/ProjectFolderChip.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/Conversation.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/ProjectContainer.h"
#include "chat/ui/ChatHeaderBar.h"
#include "chat/voice/VoiceBarView.h"
#include "chat/voice/VoiceModeController.h"
#include "state/AppState.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

constexpr int kHeaderHeight = 44;

QWidget* stackPage(QWidget* content, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  return holder;
}

}  // namespace

ChatColumnView::ChatColumnView(Parts parts, QWidget* parent) : QWidget(parent), parts_(parts) {
  setObjectName(QStringLiteral("ChatPanelView"));
  setMinimumWidth(300);
  setAutoFillBackground(true);
  auto* column = kitColumn(this, {0, 0, 0, 0}, 0);

  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("ChatHeaderRow"));
  header_->setFixedHeight(kHeaderHeight);
  kitRow(header_, {12, 0, 12, 0}, 8);
  column->addWidget(header_);

  webChatNotice_ = new QLabel(this);
  webChatNotice_->setAutoFillBackground(true);
  webChatNotice_->setObjectName(QStringLiteral("WebChatNotice"));
  webChatNotice_->setAlignment(Qt::AlignCenter);
  webChatNotice_->setWordWrap(true);
  webChatNotice_->setContentsMargins(12, 6, 12, 6);
  webChatNotice_->hide();
  column->addWidget(webChatNotice_);

  hints_ =
      new ComposerHintsView({parts_.engine, parts_.state, parts_.composer, parts_.theme}, this);
  column->addWidget(hints_);

  main_ = new QStackedWidget(this);
  listPage_ = stackPage(
      new ViewPlaceholder(QStringLiteral("ChatMessagesScrollView"), QString(), this), main_);
  emptyPage_ =
      stackPage(new ViewPlaceholder(QStringLiteral("ChatEmptyStateView"), QString(), this), main_);
  progressPage_ = new QWidget(main_);
  auto* progress = new QVBoxLayout(progressPage_);
  progress->setSpacing(12);
  progress->addStretch(1);
  auto* spinner = new QProgressBar(progressPage_);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(90, 6);
  progress->addWidget(spinner, 0, Qt::AlignHCenter);
  progressText_ = new QLabel(progressPage_);
  progressText_->setObjectName(QStringLiteral("ProgressNote"));
  progress->addWidget(progressText_, 0, Qt::AlignHCenter);
  progress->addStretch(1);
  blankPage_ = new QWidget(main_);
  for (QWidget* each : {listPage_, emptyPage_, progressPage_, blankPage_}) main_->addWidget(each);
  column->addWidget(main_, 1);

  // The composer's pieces, one under the other without spacing.
  foot_ = kitColumn(nullptr, {0, 0, 0, 0}, 0);
  actionCardSlot_ = slot(QStringLiteral("ActionCardSlot"));
  banner_ = new ForcedSkillBanner(parts_.state, parts_.composer, parts_.theme, this);
  foot_->addWidget(banner_);
  formSlot_ = slot(QStringLiteral("ForcedSkillFormSlot"));
  bridgeSlot_ = slot(QStringLiteral("BrowserBridgeSlot"));

  notice_ = new QWidget(this);
  notice_->setObjectName(QStringLiteral("PageUnsupportedNotice"));
  auto* noticeRow = kitRow(notice_, {0, 14, 0, 14}, 6);
  auto* globe = new QLabel(notice_);
  globe->setObjectName(QStringLiteral("Globe"));
  auto* noticeText = new QLabel(QStringLiteral("当前页面不支持 AI 操作"), notice_);
  noticeText->setObjectName(QStringLiteral("NoticeText"));
  noticeRow->addStretch(1);
  noticeRow->addWidget(globe);
  noticeRow->addWidget(noticeText);
  noticeRow->addStretch(1);
  foot_->addWidget(notice_);

  inputGroup_ = new QWidget(this);
  inputGroup_->setObjectName(QStringLiteral("InputGroup"));
  inputLayout_ = kitColumn(inputGroup_, {0, 0, 0, 0}, 6);
  composer_ = new ChatComposerView(parts_.composer, parts_.theme, inputGroup_);
  auto* box = new QWidget(inputGroup_);
  auto* boxPadding = new QVBoxLayout(box);
  boxPadding->setContentsMargins(12, 7, 12, 7);
  boxPadding->addWidget(composer_);
  inputLayout_->addWidget(box);
  folderChip_ = new ProjectFolderChip(parts_.theme);
  composer_->addChipRow(folderChip_);
  foot_->addWidget(inputGroup_);
  column->addLayout(foot_);

  const auto restyle = [this, globe] {
    const Theme& colours = parts_.theme.currentTheme();
    QPalette shade = palette();
    shade.setColor(QPalette::Window, parts_.theme.panelBackground());
    setPalette(shade);
    const auto ink = [&colours](QWidget* label) {
      QPalette text = label->palette();
      text.setColor(QPalette::WindowText, colours.textSecondary);
      text.setColor(QPalette::Window, colours.border);
      label->setPalette(text);
    };
    ink(notice_->findChild<QLabel*>(QStringLiteral("NoticeText")));
    globe->setPixmap(
        Icons::pixmap(QStringLiteral("globe"), colours.textSecondary, 13, devicePixelRatioF()));
    ink(progressText_);
    ink(webChatNotice_);
  };
  restyle();
  connect(&parts_.theme, &ThemeManager::themeChanged, this, restyle);

  WebSocketChatService& engine = parts_.engine;
  for (auto signal :
       {&WebSocketChatService::currentSessionIdChanged, &WebSocketChatService::messagesChanged,
        &WebSocketChatService::isLoadingMessagesChanged})
    connect(&engine, signal, this, &ChatColumnView::syncMainArea);
  connect(&parts_.state, &AppState::thirdPanelChanged, this, &ChatColumnView::syncMainArea);
  connect(&parts_.state, &AppState::pendingForcedSkillChanged, this,
          &ChatColumnView::syncForcedSkill);
  connect(&engine, &WebSocketChatService::currentSessionIdChanged, this,
          &ChatColumnView::syncPageSupport);
  connect(&parts_.conversations, &ConversationService::conversationsChanged, this,
          &ChatColumnView::syncPageSupport);
  // A text put back into the composer takes the keyboard focus there, caret at the end.
  connect(&engine, &WebSocketChatService::chatEditUserMessage, this, [this](const QString& text) {
    if (text.isEmpty()) return;
    PasteAwareTextView* editor = composer_->editor();
    editor->setFocus(Qt::OtherFocusReason);
    QTextCursor caret = editor->textCursor();
    caret.movePosition(QTextCursor::End);
    editor->setTextCursor(caret);
  });
  connect(&engine, &WebSocketChatService::currentSessionIdChanged, this,
          &ChatColumnView::syncFolderChip);
  connect(&parts_.conversations, &ConversationService::conversationsChanged, this,
          &ChatColumnView::syncFolderChip);
  connect(&parts_.containers, &ContainerService::projectsChanged, this,
          &ChatColumnView::syncFolderChip);
  syncMainArea();
  syncForcedSkill();
  syncPageSupport();
  syncFolderChip();
}

void ChatColumnView::syncFolderChip() {
  const std::optional<QString> sessionId = parts_.engine.currentSessionId();
  const Conversation* session = nullptr;
  if (sessionId) {
    for (const Conversation& conversation : parts_.conversations.conversations())
      if (conversation.id == *sessionId) session = &conversation;
  }
  if (!session) return folderChip_->setChip(std::nullopt);
  std::optional<QString> projectName;
  for (const ProjectContainer& project : parts_.containers.projects()) {
    if (session->containerId && project.id == *session->containerId) {
      projectName = project.name;
      break;
    }
  }
  // The folder the session really works in, as the header names it: a folder the service named
  // that was declined or refused here is none.
  folderChip_->setChip(ComposerChrome::folderChip(parts_.conversations.folderOf(*session),
                                                  projectName, std::nullopt));
}

QWidget* ChatColumnView::slot(const QString& name) {
  auto* holder = new QWidget(this);
  holder->setObjectName(name);
  kitColumn(holder, {0, 0, 0, 0}, 0);
  holder->hide();
  foot_->addWidget(holder);
  return holder;
}

void ChatColumnView::fill(QWidget* holder, QWidget* content) {
  QLayout* layout = holder->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  if (content) layout->addWidget(content);
}

void ChatColumnView::setHeaderBar(QWidget* header) {
  fill(header_, header);
}

void ChatColumnView::setWebChatNotice(const QString& reason) {
  webChatNotice_->setText(reason.isEmpty() ? QString()
                                           : reason + QStringLiteral("，已改用原生聊天。"));
  webChatNotice_->setVisible(!reason.isEmpty());
  if (auto* bar = header_->findChild<ChatHeaderBar*>())
    bar->setWebChatUnavailable(!reason.isEmpty());
}

void ChatColumnView::setWindowControlsInset(int leading, int trailing) {
  header_->layout()->setContentsMargins(12 + leading, 0, 12 + trailing, 0);
}

void ChatColumnView::setMessageList(QWidget* list) {
  messageList_ = list;
  fill(listPage_, list);
}

void ChatColumnView::setEmptyState(QWidget* emptyState) {
  fill(emptyPage_, emptyState);
}

void ChatColumnView::setActionCardBar(QWidget* bar) {
  fill(actionCardSlot_, bar);
  actionCardSlot_->setVisible(bar != nullptr);
}

void ChatColumnView::setForcedSkillPanel(QWidget* panel) {
  fill(formSlot_, panel);
  syncForcedSkill();
}

void ChatColumnView::setBrowserBridgeBar(QWidget* bar) {
  fill(bridgeSlot_, bar);
  bridgeSlot_->setVisible(bar != nullptr);
}

void ChatColumnView::setAttachmentCards(QWidget* cards) {
  composer_->setAttachmentCards(cards);
}

void ChatColumnView::setPageHint(bool hasPageHint, const std::optional<QVariantMap>& pageConfig) {
  hasPageHint_ = hasPageHint;
  hints_->setPageTools(hasPageHint, pageConfig);
  syncPageSupport();
}

void ChatColumnView::setComposerLists(QWidget* lists) {
  lists->setParent(inputGroup_);
  inputLayout_->insertWidget(0, lists);
}

void ChatColumnView::setAssistPanels(QWidget* panels) {
  panels->setParent(inputGroup_);
  // Just above the input box.
  inputLayout_->insertWidget(inputLayout_->count() - 1, panels);
}

void ChatColumnView::setComposerTools(ComposerToolRow* tools) {
  tools_ = tools;
  composer_->setToolbar(tools);
  tools->setPageUnsupported([this] { return currentPageUnsupported(); });
}

void ChatColumnView::attachVoice(VoiceModeController& voice, ThemeManager& theme,
                                 std::function<void(const QString&)> sendTranscript) {
  if (voice_) return;
  voice_ = &voice;
  voiceBar_ = new VoiceBarView(voice, theme, std::move(sendTranscript), this);
  composer_->setVoiceBar(voiceBar_);
  if (tools_)
    tools_->setVoiceModeAction([guarded = QPointer(&voice)] {
      if (guarded) guarded->enterVoiceMode();
    });
  connect(&voice, &VoiceModeController::modeChanged, this, &ChatColumnView::syncVoiceMode);
  syncVoiceMode();
}

void ChatColumnView::syncVoiceMode() {
  composer_->setVoiceMode(voice_->mode() == VoiceModeController::Mode::voice);
}

bool ChatColumnView::currentPageUnsupported() const {
  const std::optional<QString> sessionId = parts_.engine.currentSessionId();
  std::optional<int> kind;
  if (sessionId) {
    for (const Conversation& conversation : parts_.conversations.conversations())
      if (conversation.id == *sessionId) kind = conversation.localBindingKind();
  }
  return ComposerChrome::pageUnsupported(sessionId.has_value(), kind, hasPageHint_);
}

void ChatColumnView::syncPageSupport() {
  const bool unsupported = currentPageUnsupported();
  notice_->setVisible(unsupported);
  inputGroup_->setVisible(!unsupported);
  if (tools_) tools_->refresh();
}

void ChatColumnView::syncForcedSkill() {
  const std::optional<ForcedSkill>& skill = parts_.state.pendingForcedSkill();
  formSlot_->setVisible(skill && ForcedSkillBanner::needsForm(*skill) &&
                        formSlot_->layout()->count() > 0);
}

void ChatColumnView::syncMainArea() {
  using namespace ComposerChrome;
  MainAreaInputs in;
  const ThirdPanel& panel = parts_.state.thirdPanel();
  if (const auto* web = std::get_if<ThirdPanel::Web>(&panel.value)) {
    in.thirdPanel = ThirdPanelKind::webPage;
    in.webAddress = web->url;
  } else if (std::holds_alternative<ThirdPanel::Excel>(panel.value)) {
    in.thirdPanel = ThirdPanelKind::spreadsheet;
  }
  in.hasSession = parts_.engine.currentSessionId().has_value();
  in.hasMessages = !parts_.engine.messages().isEmpty();
  in.loadingMessages = parts_.engine.isLoadingMessages();
  const MainAreaChoice choice = ComposerChrome::mainArea(in);
  switch (choice.area) {
    case MainArea::messageList:
      main_->setCurrentWidget(listPage_);
      break;
    case MainArea::emptyState:
      main_->setCurrentWidget(emptyPage_);
      break;
    case MainArea::progress:
      progressText_->setText(choice.note);
      main_->setCurrentWidget(progressPage_);
      break;
    case MainArea::blank:
      main_->setCurrentWidget(blankPage_);
      break;
  }
}
