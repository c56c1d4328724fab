#include "chat/ui/ChatHeaderBar.h"

#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ArtifactService.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationService.h"
#include "chat/ui/HeaderProjectFiles.h"
#include "chat/ui/PanelExperts.h"
#include "core/TrimSpacesAndTabs.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "ui/AppFont.h"
#include "ui/ColorFromHex.h"
#include "ui/Icons.h"
#include "ui/KitSymbolButton.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

KitSymbolButton* header(QAbstractButton* button) {
  return static_cast<KitSymbolButton*>(button);
}

// A chip that opens a panel beside the chat: its symbol and count in the secondary text colour,
// in the accent on a tinted face while its panel is open.
KitSymbolButton::Look panelChipLook(const QString& symbol, bool open, const Theme& colours) {
  const QColor accent = colours.primary;
  return {.symbol = symbol,
          .symbolSize = 13,
          .font = appFont(12, QFont::DemiBold),
          .colour = open ? accent : colours.textSecondary,
          .padX = 8,
          .height = 24,
          .spacing = 5,
          .face = open ? withOpacity(accent, 0.12) : QColor(Qt::transparent)};
}

}  // namespace

ChatHeaderBar::ChatHeaderBar(Environment environment, QWidget* parent)
    : QWidget(parent),
      env_(environment),
      row_(new QHBoxLayout(this)),
      officeSlot_(new QWidget(this)),
      sidebarToggle_(new KitSymbolButton(this)),
      backToProject_(new KitSymbolButton(this)),
      backToExpert_(new KitSymbolButton(this)),
      title_(new QLabel(this)),
      webChatSwitch_(new KitSymbolButton(this)),
      projectFilesChip_(new KitSymbolButton(this)),
      artifactsChip_(new KitSymbolButton(this)),
      placeholder_(new QWidget(this)) {
  setObjectName(QStringLiteral("ChatHeaderBar"));
  setFixedHeight(44);
  row_->setSpacing(8);
  auto* officeLayout = new QHBoxLayout(officeSlot_);
  officeLayout->setContentsMargins(0, 0, 0, 0);
  title_->setObjectName(QStringLiteral("headerTitle"));
  webChatSwitch_->setObjectName(QStringLiteral("webChatSwitch"));
  title_->setTextFormat(Qt::PlainText);
  placeholder_->setFixedSize(28, 28);
  row_->addWidget(officeSlot_);
  row_->addWidget(sidebarToggle_);
  row_->addWidget(backToProject_);
  row_->addWidget(backToExpert_);
  row_->addStretch(1);
  row_->addWidget(title_);
  row_->addStretch(1);
  row_->addWidget(webChatSwitch_);
  row_->addWidget(projectFilesChip_);
  row_->addWidget(artifactsChip_);
  row_->addWidget(placeholder_);

  connect(sidebarToggle_, &QAbstractButton::clicked, this,
          [this] { Q_EMIT sidebarVisibleRequested(!sidebarVisible_); });
  connect(backToProject_, &QAbstractButton::clicked, this,
          [this] { env_.state.setOpenedProjectId(env_.state.activeContainerId()); });
  connect(backToExpert_, &QAbstractButton::clicked, this,
          [this] { env_.state.setOpenedExpertId(env_.state.activeAgentId()); });
  // With the web chat chosen but not showable, the same button is the way back: the native
  // chat as the user's own choice again, without the notice.
  connect(webChatSwitch_, &QAbstractButton::clicked, this, [this] {
    const bool fallback = env_.settings.value(QLatin1String(nativeFallbackKey), false).toBool();
    env_.settings.setValue(QLatin1String(nativeFallbackKey), !fallback);
    refresh();
  });
  connect(projectFilesChip_, &QAbstractButton::clicked, this, [this] { toggleProjectFiles(); });
  connect(artifactsChip_, &QAbstractButton::clicked, this,
          [this] { setShowArtifacts(!showArtifacts_); });

  const auto redraw = [this] { refresh(); };
  connect(&env_.state, &AppState::activeContainerIdChanged, this, redraw);
  connect(&env_.state, &AppState::activeAgentIdChanged, this, redraw);
  connect(&env_.engine, &WebSocketChatService::currentSessionIdChanged, this, redraw);
  connect(&env_.conversations, &ConversationService::conversationsChanged, this, redraw);
  connect(&env_.containers, &ContainerService::projectsChanged, this, redraw);
  connect(&env_.experts, &PanelExperts::expertsChanged, this, redraw);
  connect(&env_.artifacts, &ArtifactService::itemsChanged, this, redraw);
  connect(&env_.settings, &SettingsStore::valueChanged, this, [this](const QString& key) {
    if (key == QLatin1String(nativeFallbackKey)) refresh();
  });
  connect(&env_.theme, &ThemeManager::themeChanged, this, redraw);
  if (env_.projectFiles)
    connect(env_.projectFiles, &HeaderProjectFiles::totalChanged, this, redraw);
  // Each time a turn ends the project's files may have changed: list them again.
  connect(&env_.engine, &WebSocketChatService::isPendingChanged, this, [this] {
    if (!env_.engine.isPending()) reloadProjectFiles(true);
  });
  refresh();
  if (!env_.engine.isPending()) reloadProjectFiles(true);
}

ChatHeaderBar::~ChatHeaderBar() = default;

void ChatHeaderBar::setOfficeFilesMenu(QWidget* menu) {
  officeSlot_->layout()->addWidget(menu);
}

void ChatHeaderBar::setSidebarVisible(bool visible) {
  sidebarVisible_ = visible;
  refresh();
}

void ChatHeaderBar::setShowArtifacts(bool shown) {
  if (showArtifacts_ == shown) return;
  showArtifacts_ = shown;
  refresh();
  Q_EMIT showArtifactsChanged(shown);
}

std::optional<QString> ChatHeaderBar::currentFolderPath() const {
  const std::optional<QString>& sessionId = env_.engine.currentSessionId();
  if (!sessionId) return std::nullopt;
  for (const Conversation& conversation : env_.conversations.conversations())
    if (conversation.id == *sessionId) return env_.conversations.folderOf(conversation);
  return std::nullopt;
}

QString ChatHeaderBar::projectTitle(const QString& projectId) const {
  for (const ProjectContainer& project : env_.containers.projects()) {
    if (project.id != projectId) continue;
    const QString name = trimmedSpacesAndTabs(project.name);
    return name.isEmpty() ? QStringLiteral("项目") : name;
  }
  return QStringLiteral("项目");
}

QString ChatHeaderBar::expertTitle(const QString& expertId) const {
  const auto expert = env_.experts.find(expertId);
  const QString name = expert ? trimmedSpacesAndTabs(expert->name) : QString();
  return name.isEmpty() ? QStringLiteral("专家") : name;
}

bool ChatHeaderBar::titleIsPlaceholder() const {
  const std::optional<QString>& sessionId = env_.engine.currentSessionId();
  if (!sessionId) return true;
  for (const Conversation& conversation : env_.conversations.conversations())
    if (conversation.id == *sessionId) return false;
  return true;
}

QString ChatHeaderBar::titleText() const {
  if (titleIsPlaceholder()) return QStringLiteral("Velto");
  for (const Conversation& conversation : env_.conversations.conversations())
    if (conversation.id == *env_.engine.currentSessionId())
      return conversation.title.isEmpty() ? QStringLiteral("新对话") : conversation.title;
  return {};
}

void ChatHeaderBar::reloadProjectFiles(bool force) {
  const std::optional<QString> folder = currentFolderPath();
  if (!folder || folder->isEmpty() || !env_.projectFiles) return;
  env_.projectFiles->load(*folder, force);
}

void ChatHeaderBar::toggleProjectFiles() {
  showProjectFiles_ = !showProjectFiles_;
  if (popover_) popover_->close();
  const std::optional<QString> folder = currentFolderPath();
  if (showProjectFiles_ && folder && env_.projectFiles) {
    popover_ = env_.projectFiles->popUp(*folder, projectFilesChip_);
    // The chip follows the popover: a file chosen or a click outside closes both.
    if (QWidget* shown = popover_)
      connect(shown, &QObject::destroyed, this, [this, shown] {
        if (popover_ && popover_ != shown) return;
        showProjectFiles_ = false;
        refresh();
      });
  }
  if (!popover_) showProjectFiles_ = false;
  refresh();
}

QWidget* ChatHeaderBar::projectFilesPopover() const {
  return popover_;
}

void ChatHeaderBar::setWebChatUnavailable(bool unavailable) {
  webChatUnavailable_ = unavailable;
  refresh();
}

void ChatHeaderBar::refresh() {
  const Theme& colours = env_.theme.currentTheme();
  const QColor secondary = colours.textSecondary;
  const QColor accent = colours.primary;
  row_->setContentsMargins(12, 0, 12, 0);

  sidebarToggle_->setText({});
  header(sidebarToggle_)
      ->setLook({.symbol = sidebarVisible_ ? QStringLiteral("sidebar.left")
                                           : QStringLiteral("sidebar.right"),
                 .symbolSize = 15,
                 .font = appFont(15),
                 .colour = secondary,
                 .minWidth = 28});
  sidebarToggle_->setToolTip(sidebarVisible_ ? QStringLiteral("收起会话列表")
                                             : QStringLiteral("展开会话列表"));

  const KitSymbolButton::Look back{.symbol = QStringLiteral("chevron.left"),
                                   .symbolSize = 13,
                                   .font = appFont(15),
                                   .colour = accent};
  const std::optional<QString>& projectId = env_.state.activeContainerId();
  backToProject_->setVisible(projectId && !projectId->isEmpty());
  if (backToProject_->isVisibleTo(this)) {
    backToProject_->setText(projectTitle(*projectId));
    header(backToProject_)->setLook(back);
    backToProject_->setToolTip(QStringLiteral("返回项目会话列表"));
  }
  const std::optional<QString>& expertId = env_.state.activeAgentId();
  backToExpert_->setVisible(expertId && !expertId->isEmpty());
  if (backToExpert_->isVisibleTo(this)) {
    const QString name = expertTitle(*expertId);
    backToExpert_->setText(name);
    header(backToExpert_)->setLook(back);
    backToExpert_->setToolTip(QStringLiteral("返回") + name + QStringLiteral("的会话列表"));
  }

  title_->setText(titleText());
  title_->setFont(appFont(13, QFont::Medium));
  QPalette palette = title_->palette();
  palette.setColor(QPalette::WindowText,
                   titleIsPlaceholder() ? withOpacity(secondary, 0.5) : colours.text);
  title_->setPalette(palette);

  const bool fallback = env_.settings.value(QLatin1String(nativeFallbackKey), false).toBool();
  const bool wayBack = !fallback && webChatUnavailable_;
  webChatSwitch_->setVisible(fallback || wayBack);
  webChatSwitch_->setText(wayBack ? QStringLiteral("切回原生聊天")
                                  : QStringLiteral("切换到网页聊天"));
  header(webChatSwitch_)
      ->setLook({.symbol = QStringLiteral("globe"),
                 .symbolSize = 12,
                 .font = appFont(12),
                 .colour = accent,
                 .padX = 8,
                 .spacing = 4});
  webChatSwitch_->setToolTip(wayBack ? QStringLiteral("不再尝试网页聊天，继续使用原生聊天")
                                     : QStringLiteral("切换到网页聊天，保留当前会话与原生草稿"));

  const std::optional<QString> folder = currentFolderPath();
  const bool hasFolder = folder && !folder->isEmpty();
  projectFilesChip_->setVisible(hasFolder && env_.projectFiles);
  if (hasFolder && loadedFolder_ != folder) {
    loadedFolder_ = folder;
    reloadProjectFiles(false);
  }
  const qint64 files = env_.projectFiles ? env_.projectFiles->total() : 0;
  projectFilesChip_->setText(files > 0 ? QString::number(files) : QString());
  header(projectFilesChip_)
      ->setLook(panelChipLook(QStringLiteral("folder"), showProjectFiles_, colours));
  projectFilesChip_->setToolTip(QStringLiteral("这个项目文件夹里的文件"));

  const std::optional<QString>& sessionId = env_.engine.currentSessionId();
  const bool hasDocuments = sessionId && !sessionId->isEmpty() && !env_.artifacts.items().isEmpty();
  artifactsChip_->setVisible(hasDocuments);
  placeholder_->setVisible(!hasDocuments && !hasFolder);
  artifactsChip_->setText(QString::number(env_.artifacts.items().size()));
  header(artifactsChip_)
      ->setLook(panelChipLook(QStringLiteral("doc.on.doc"), showArtifacts_, colours));
  artifactsChip_->setToolTip(QStringLiteral("本次对话建成的文档 / 表格"));
  update();
}

void ChatHeaderBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), env_.theme.panelBackground());
}
