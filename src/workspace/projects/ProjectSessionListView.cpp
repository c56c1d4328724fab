#include "workspace/projects/ProjectSessionListView.h"

#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationListCache.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "core/LivePointers.h"
#include "state/AppState.h"
#include "ui/AccentPalette.h"
#include "ui/AppFont.h"
#include "ui/FolderPathSheet.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitLayout.h"
#include "ui/ProjectColors.h"
#include "ui/RoundedFill.h"
#include "ui/SemanticColors.h"
#include "ui/SpinnerView.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"
#include "workspace/projects/CriteriaAutoExtract.h"
#include "workspace/projects/NewSessionTile.h"
#include "workspace/projects/ProjectFiles.h"
#include "workspace/projects/ProjectFilesPopover.h"
#include "workspace/projects/ProjectFilesStore.h"
#include "workspace/projects/ProjectMemorySheet.h"
#include "workspace/projects/ProjectSessionRow.h"
#include "workspace/projects/ProjectViewEnvironment.h"
#include "workspace/projects/SessionListFrame.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>

namespace {

const QString kContainerTag = QStringLiteral("Container");

// A header pill: its text and symbol on a rounded fill, both set by `setColours`.
class HeaderPill : public QToolButton {
 public:
  void setColours(const QColor& ink, const QColor& fill) {
    fill_ = fill;
    QPalette colours = palette();
    colours.setColor(QPalette::ButtonText, ink);
    setPalette(colours);
    update();
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    const int iconWidth = icon().isNull() ? 0 : iconSize().width() + 4;
    return {iconWidth + metrics.horizontalAdvance(text()) + 18, metrics.height() + 10};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    fillRoundedRect(painter, QRectF(rect()), 8, fill_);
    QRect content = rect().adjusted(9, 0, -9, 0);
    if (!icon().isNull()) {
      const QSize size = iconSize();
      icon().paint(&painter, QRect(content.left(), (height() - size.height()) / 2, size.width(),
                                   size.height()));
      content.setLeft(content.left() + size.width() + 4);
    }
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  QColor fill_;
};

HeaderPill* pill() {
  auto* button = new HeaderPill;
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(appFont(12, QFont::Medium));
  button->setIconSize(QSize(13, 13));
  return button;
}

}  // namespace

ProjectSessionListView::ProjectSessionListView(ProjectViewEnvironment& env, QString projectId,
                                               QWidget* parent)
    : QWidget(parent),
      env_(env),
      projectId_(std::move(projectId)),
      home_(QDir::homePath()),
      filesStore_(new ProjectFilesStore(env.folderSummaries, this)) {
  setObjectName(QStringLiteral("ProjectSessionListView"));
  auto* column = kitColumn(this, {}, 0);

  auto* header = new QWidget;
  header_ = header;
  header->setFixedHeight(64);
  auto* row = kitRow(header, {20, 0, 20, 0}, 12);
  iconTile_ = new QLabel;
  iconTile_->setFixedSize(36, 36);
  iconTile_->setAlignment(Qt::AlignCenter);
  row->addWidget(iconTile_);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(3);
  title_ = new QLabel;
  title_->setFont(appFont(15, QFont::DemiBold));
  folderButton_ = new KitButton(QString(), KitButton::Kind::text);
  folderButton_->setButtonSize(KitButton::Size::small);
  folderButton_->setCursor(Qt::PointingHandCursor);
  folderButton_->setToolTip(QStringLiteral("在访达中打开该文件夹"));
  QFont mono = appFont(11);
  mono.setStyleHint(QFont::Monospace);
  mono.setFamilies({QStringLiteral("monospace"), mono.family()});
  folderButton_->setFont(mono);
  connect(folderButton_, &KitButton::clicked, this, &ProjectSessionListView::openFolderInFinder);
  titles->addStretch(1);
  titles->addWidget(title_);
  titles->addWidget(folderButton_, 0, Qt::AlignLeft);
  titles->addStretch(1);
  row->addLayout(titles, 1);
  filesPill_ = pill();
  filesPill_->setToolTip(QStringLiteral("项目文件：Pelko能读到的资料清单，点开查看摘要"));
  connect(filesPill_, &QToolButton::clicked, this, &ProjectSessionListView::toggleFiles);
  memoryPill_ = pill();
  memoryPill_->setText(QStringLiteral("它记住的"));
  memoryPill_->setToolTip(
      QStringLiteral("Pelko在这个项目里记住的：你定的规矩、从文档里提炼的判据、对话中记下的事实——都"
                     "在这一个列表里改"));
  connect(memoryPill_, &QToolButton::clicked, this, [this] { showMemory(); });
  row->addWidget(filesPill_);
  row->addWidget(memoryPill_);
  column->addWidget(header);

  auto* divider = new QFrame;
  divider->setObjectName(QStringLiteral("divider"));
  divider->setFixedHeight(1);
  column->addWidget(divider);

  auto* tileHolder = new QWidget;
  auto* tileRow = new QVBoxLayout(tileHolder);
  tileRow->setContentsMargins(20, 14, 20, 10);
  tile_ =
      new NewSessionTile(brand(), accentSoft(), QStringLiteral("新会话 · 在这个项目里开一个新任务"),
                         [this] { startNewSession(); });
  tileRow->addWidget(tile_);
  column->addWidget(tileHolder);

  scroll_ = new QScrollArea;
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  auto* list = new QWidget;
  list->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  listLayout_ = kitColumn(list, {20, 6, 20, 20}, 0);
  caption_ = new QLabel(QStringLiteral("聊天"));
  QFont captionFont = appFont(11, QFont::DemiBold);
  captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  caption_->setFont(captionFont);
  caption_->setContentsMargins(12, 4, 0, 6);
  listLayout_->addWidget(caption_);
  spinner_ = new SpinnerView(18, Theme::light().secondaryLabel);
  rowsBox_ = new QVBoxLayout;
  rowsBox_->setSpacing(0);
  listLayout_->addLayout(rowsBox_);
  listLayout_->addWidget(spinner_, 0, Qt::AlignHCenter);
  empty_ = new QWidget;
  auto* emptyColumn = kitColumn(empty_, {0, 40, 0, 0}, 8);
  auto* emptyTitle = new QLabel(QStringLiteral("还没有会话"));
  emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
  emptyTitle->setFont(appFont(13));
  emptyTitle->setAlignment(Qt::AlignCenter);
  auto* emptyHint = new QLabel(
      QStringLiteral("点上面「新会话」，说一句要做什么，Pelko就地帮你改这个项目里的文件"));
  emptyHint->setObjectName(QStringLiteral("emptyHint"));
  emptyHint->setFont(appFont(11));
  emptyHint->setAlignment(Qt::AlignCenter);
  emptyHint->setWordWrap(true);
  emptyHint->setMaximumWidth(320);
  emptyColumn->addWidget(emptyTitle, 0, Qt::AlignHCenter);
  // Centred by stretches, not by an alignment: an aligned label gets one line's height, so a
  // wrapped hint would be cut. Up to 320 wide, narrower with the page.
  auto* hintRow = new QHBoxLayout;
  hintRow->addStretch(1);
  emptyHint->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  hintRow->addWidget(emptyHint, 100);
  hintRow->addStretch(1);
  emptyColumn->addLayout(hintRow);
  listLayout_->addWidget(empty_);
  listLayout_->addStretch(1);
  scroll_->setWidget(list);
  column->addWidget(scroll_, 1);

  connect(&env_.containers, &ContainerService::projectsChanged, this, [this] {
    refreshHeader();
    const std::optional<QString> folder = localFolder();
    if (appeared_ && folder != lastFolder_) {
      lastFolder_ = folder;
      filesStore_->load(folder.value_or(QString()), false);
    }
  });
  connect(&env_.containers, &ContainerService::tenantGenerationChanged, this,
          &ProjectSessionListView::loadSessions);
  connect(&env_.containers, &ContainerService::loadedGenerationChanged, this,
          &ProjectSessionListView::closeIfProjectGone);
  connect(&env_.chat, &WebSocketChatService::streamingSessionIdsChanged, this,
          &ProjectSessionListView::refreshRowStates);
  connect(&env_.chat, &WebSocketChatService::currentSessionIdChanged, this,
          &ProjectSessionListView::refreshRowStates);
  connect(filesStore_, &ProjectFilesStore::changed, this, &ProjectSessionListView::refreshHeader);
  connect(&env_.theme, &ThemeManager::themeChanged, this, &ProjectSessionListView::applyTheme);
  applyTheme();
  refreshList();
}

void ProjectSessionListView::setWindowControlsInset(int leading, int trailing) {
  Q_UNUSED(leading);  // the centre's list column lies on the leading side
  header_->layout()->setContentsMargins(20, 0, 20 + trailing, 0);
}

ProjectSessionListView::~ProjectSessionListView() {
  // The popover tells the page when it goes; the page is going first.
  if (popover_) {
    popover_->disconnect(this);
    delete popover_;
  }
  delete sheet_;
}

std::optional<QString> ProjectSessionListView::localFolder() const {
  const std::optional<ProjectContainer> shown = project();
  if (!shown || !shown->folderPath || shown->folderPath->isEmpty()) return std::nullopt;
  if (!env_.folders.localFolders().usable(*shown->folderPath)) return std::nullopt;
  return shown->folderPath;
}

std::optional<ProjectContainer> ProjectSessionListView::project() const {
  for (const ProjectContainer& entry : env_.containers.projects())
    if (entry.id == projectId_) return entry;
  return std::nullopt;
}

QColor ProjectSessionListView::brand() const {
  return env_.theme.currentTheme().primary;
}
QColor ProjectSessionListView::accentSoft() const {
  return AccentPalette::forDarkMode(env_.theme.isDarkMode()).blueSoft;
}
QColor ProjectSessionListView::muted() const {
  return SemanticColors::forDarkMode(env_.theme.isDarkMode()).textSecondary;
}

QString ProjectSessionListView::displayPath(const QString& path, const QString& home) {
  if (!home.isEmpty() && (path == home || path.startsWith(home + QLatin1Char('/'))))
    return QStringLiteral("~") + path.mid(home.size());
  return path;
}

void ProjectSessionListView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!appeared_) appear();
}

void ProjectSessionListView::appear() {
  appeared_ = true;
  useLocalFolder();
  // A folder the service named for the project is read only after the user's yes here.
  const std::optional<ProjectContainer> shown = project();
  if (!lastFolder_ && shown && shown->folderPath && !shown->folderPath->isEmpty()) {
    env_.conversations.confirmFolder(*shown->folderPath, guarded(this, [this](bool usable) {
      if (usable) useLocalFolder();
    }));
  }
  loadSessions();
}

void ProjectSessionListView::useLocalFolder() {
  lastFolder_ = localFolder();
  // The chat's authorised folder belongs to the shown session; the page only asks for a
  // criteria check of its folder.
  if (lastFolder_ && env_.criteria) env_.criteria->schedule(*lastFolder_);
  filesStore_->load(lastFolder_.value_or(QString()), false);
  refreshHeader();
}

void ProjectSessionListView::loadSessions() {
  const int generation = ++loadGeneration_;
  const std::optional<Conversations> cached = SessionListFrame::cached(
      env_.folders, env_.conversations, SessionFolderRegistry::ListKind::project, projectId_);
  if (cached && sessions_.isEmpty()) sessions_ = *cached;
  isLoading_ = !cached && sessions_.isEmpty();
  AppLogger::shared().log(
      kContainerTag,
      QStringLiteral("项目会话列表首帧 project=") + projectId_ + QStringLiteral(" 缓存=") +
          (cached ? QString::number(cached->size()) + QStringLiteral("条") : QStringLiteral("无")) +
          QStringLiteral(" 转圈=") +
          (isLoading_ ? QStringLiteral("true") : QStringLiteral("false")));
  refreshList();
  env_.containers.loadProjectSessions(
      projectId_, guarded(this, [this, generation](const std::optional<Conversations>& fetched) {
        applyFetchedSessions(fetched, generation);
      }));
}

void ProjectSessionListView::applyFetchedSessions(const std::optional<Conversations>& fetched,
                                                  int generation) {
  if (generation != loadGeneration_) return;
  isLoading_ = false;
  if (fetched) {
    AppLogger::shared().log(kContainerTag, QStringLiteral("项目会话列表网络回填 project=") +
                                               projectId_ + QStringLiteral(" 条数=") +
                                               QString::number(fetched->size()));
    sessions_ = *fetched;
  } else {
    AppLogger::shared().log(kContainerTag, QStringLiteral("项目会话列表拉取失败，保留屏上 ") +
                                               QString::number(sessions_.size()) +
                                               QStringLiteral(" 条 project=") + projectId_);
  }
  refreshList();
}

void ProjectSessionListView::startNewSession() {
  if (isCreatingSession_) return;
  isCreatingSession_ = true;
  tile_->setCreating(true);
  env_.state.setShowingPreferences(false);
  // The new session's folder is authorised by the switch to it, not before.
  env_.conversations.createConversation(projectId_, std::nullopt,
                                        guarded(this, [this](const std::optional<Conversation>&) {
                                          isCreatingSession_ = false;
                                          tile_->setCreating(false);
                                        }));
}

void ProjectSessionListView::selectSession(const Conversation& session) {
  env_.state.setShowingPreferences(false);
  env_.conversations.switchConversation(session);
}

void ProjectSessionListView::removeSession(const QString& sessionId) {
  sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                 [&](const Conversation& c) { return c.id == sessionId; }),
                  sessions_.end());
  saveList();
  refreshList();
}

void ProjectSessionListView::saveList() {
  env_.folders.saveSessionList(sessions_, SessionFolderRegistry::ListKind::project, projectId_);
}

void ProjectSessionListView::detachSession(const QString& sessionId) {
  env_.conversations.moveConversationToProject(sessionId, QString());
  removeSession(sessionId);
}

KitConfirmSheet* ProjectSessionListView::deleteSession(const QString& sessionId) {
  if (deleteBox_) return deleteBox_;
  const auto found = std::find_if(sessions_.begin(), sessions_.end(),
                                  [&](const Conversation& c) { return c.id == sessionId; });
  const QString title =
      found != sessions_.end() ? ProjectSessionRow::displayTitle(*found) : QStringLiteral("新会话");
  // A deleted session cannot be brought back, so the delete asks first, as the sidebar's does.
  KitConfirmSheet* sheet =
      KitConfirmSheet::ask(this,
                           {.title = QStringLiteral("删除会话「") + title + QStringLiteral("」？"),
                            .message = QStringLiteral("删除后会话记录无法恢复。"),
                            .confirm = QStringLiteral("删除"),
                            .cancel = QStringLiteral("取消"),
                            .isDestructive = true},
                           guarded(this, [this, sessionId](bool confirmed) {
                             if (!confirmed) return;
                             env_.conversations.deleteConversation(sessionId);
                             removeSession(sessionId);
                           }));
  sheet->setObjectName(QStringLiteral("ProjectSessionDeleteConfirmation"));
  deleteBox_ = sheet;
  return sheet;
}

void ProjectSessionListView::renameSession(const QString& sessionId, const QString& title) {
  env_.conversations.renameConversation(sessionId, title);
  for (Conversation& session : sessions_) {
    if (session.id != sessionId) continue;
    session.title = title;
    break;
  }
  saveList();
  refreshList();
}

void ProjectSessionListView::openFolderInFinder() {
  const std::optional<ProjectContainer> shown = project();
  if (!shown || !shown->folderPath || shown->folderPath->isEmpty()) return;
  const QString path = ProjectFiles::expandTilde(*shown->folderPath);
  if (!QFileInfo::exists(path)) {
    env_.state.showBubble(QStringLiteral("文件夹打不开：路径不存在或已移动\n") + path,
                          BubbleColor::warning, 3);
    return;
  }
  FolderPathSheet::openOrShow(path, this);
}

void ProjectSessionListView::toggleFiles() {
  if (popover_) {
    popover_->close();
    return;
  }
  const QString folder = localFolder().value_or(QString());
  // Choosing a row closes the popover; so does a click outside it.
  popover_ = new ProjectFilesPopover(
      env_, *filesStore_, folder, brand(), accentSoft(),
      [this] {
        if (popover_) popover_->close();
      },
      this);
  // A widget emits destroyed from its own destructor, before the guard clears: clear it here so
  // the header reads the popover as gone and never touches the half-destroyed object.
  connect(popover_, &QObject::destroyed, this, [this] {
    popover_ = nullptr;
    refreshHeader();
  });
  popover_->popUp(filesPill_);
  refreshHeader();
}

ProjectMemorySheet* ProjectSessionListView::showMemory() {
  if (sheet_) return sheet_;
  sheet_ = new ProjectMemorySheet(env_, localFolder().value_or(QString()), brand(), this);
  sheet_->open();
  return sheet_;
}

void ProjectSessionListView::closeIfProjectGone() {
  if (!project()) env_.state.closeAllCenters();
}

QList<ProjectSessionRow*> ProjectSessionListView::rows() const {
  return livePointers(rows_);
}

ProjectFilesPopover* ProjectSessionListView::filesPopover() const {
  return popover_;
}
ProjectMemorySheet* ProjectSessionListView::memorySheet() const {
  return sheet_;
}

QString ProjectSessionListView::headerTitle() const {
  return title_->text();
}
QString ProjectSessionListView::folderText() const {
  return folderButton_->isVisibleTo(this) ? folderButton_->text().chopped(3) : QString();
}
QString ProjectSessionListView::emptyText() const {
  if (!empty_->isVisibleTo(this)) return QString();
  return findChild<QLabel*>(QStringLiteral("emptyTitle"))->text();
}
bool ProjectSessionListView::showsFilesPill() const {
  return filesPill_->isVisibleTo(this);
}
QString ProjectSessionListView::filesPillText() const {
  return filesPill_->text();
}

void ProjectSessionListView::refreshHeader() {
  const std::optional<ProjectContainer> shown = project();
  title_->setText(shown ? shown->name : QStringLiteral("项目"));
  const QString folder = shown ? shown->folderPath.value_or(QString()) : QString();
  folderButton_->setVisible(!folder.isEmpty());
  // The files of a folder this computer never bound are not listed.
  filesPill_->setVisible(localFolder().has_value());
  const QString path = displayPath(folder, home_);
  const QFontMetrics metrics(folderButton_->font());
  folderButton_->setText(metrics.elidedText(path, Qt::ElideMiddle, std::max(120, width() - 420)) +
                         QStringLiteral("  ↗"));
  const qint64 total = filesStore_->total();
  filesPill_->setText(total >= 1 ? QStringLiteral("项目文件  ") + QString::number(total)
                                 : QStringLiteral("项目文件"));
  const qreal fill = popover_ ? 0.10 : 0.06;
  static_cast<HeaderPill*>(filesPill_)->setColours(muted(), withAlphaScaled(muted(), fill));
  filesPill_->updateGeometry();
}

void ProjectSessionListView::refreshList() {
  QHash<QString, ProjectSessionRow*> old;
  for (const QPointer<ProjectSessionRow>& row : std::as_const(rows_))
    if (row) old.insert(row->conversation().id, row);
  QList<QPointer<ProjectSessionRow>> kept;
  const bool dark = env_.theme.isDarkMode();
  const QColor amber = ProjectColors::forDarkMode(dark).runningBadge;
  for (const Conversation& session : std::as_const(sessions_)) {
    ProjectSessionRow* row = old.take(session.id);
    if (row) {
      row->setConversation(session);
    } else {
      const QString id = session.id;
      row = new ProjectSessionRow(
          {env_.theme, env_.clock}, session, amber, brand(),
          {.onSelect =
               [this, id] {
                 for (const Conversation& c : std::as_const(sessions_))
                   if (c.id == id) return selectSession(c);
               },
           .onDetach = [this, id] { detachSession(id); },
           .onDelete = [this, id] { deleteSession(id); },
           .onRename = [this, id](const QString& title) { renameSession(id, title); }});
    }
    kept.append(row);
  }
  // The rows' own box is refilled in list order; rows that left are no longer in it.
  while (QLayoutItem* item = rowsBox_->takeAt(0)) delete item;
  for (const QPointer<ProjectSessionRow>& row : std::as_const(kept)) rowsBox_->addWidget(row);
  qDeleteAll(old);
  rows_ = kept;
  spinner_->setVisible(isLoading_);
  empty_->setVisible(!isLoading_ && sessions_.isEmpty());
  refreshRowStates();
  refreshHeader();
}

void ProjectSessionListView::refreshRowStates() {
  SessionListFrame::applyRowStates(rows_, env_.chat);
}

void ProjectSessionListView::applyTheme() {
  const Theme& colours = env_.theme.currentTheme();
  QPixmap tile(36 * 2, 36 * 2);
  tile.setDevicePixelRatio(2);
  tile.fill(Qt::transparent);
  {
    QPainter painter(&tile);
    fillRoundedRect(painter, QRectF(0, 0, 36, 36), 10, accentSoft());
    Icons::paint(painter, QStringLiteral("folder"), QRectF(9, 9, 18, 18), brand());
  }
  iconTile_->setPixmap(tile);
  QPalette palette = title_->palette();
  palette.setColor(QPalette::WindowText, env_.theme.currentTheme().text);
  title_->setPalette(palette);
  memoryPill_->setIcon(Icons::icon(QStringLiteral("brain"), brand(), 13));
  static_cast<HeaderPill*>(memoryPill_)->setColours(brand(), accentSoft());
  const QString filesIcon = Icons::fileName(QStringLiteral("doc.text.magnifyingglass")).isEmpty()
                                ? QStringLiteral("doc.text")
                                : QStringLiteral("doc.text.magnifyingglass");
  filesPill_->setIcon(Icons::icon(filesIcon, muted(), 13));
  auto* divider = findChild<QFrame*>(QStringLiteral("divider"));
  QPalette line = divider->palette();
  line.setColor(QPalette::Window, withAlphaScaled(colours.secondaryLabel, 0.6 * 0.4));
  divider->setPalette(line);
  divider->setAutoFillBackground(true);
  QPalette captionPalette = caption_->palette();
  QColor captionColor = muted();
  captionColor.setAlphaF(0.8);
  captionPalette.setColor(QPalette::WindowText, captionColor);
  caption_->setPalette(captionPalette);
  spinner_->setColor(colours.secondaryLabel);
  for (const char* name : {"emptyTitle", "emptyHint"}) {
    auto* label = findChild<QLabel*>(QString::fromLatin1(name));
    QPalette p = label->palette();
    QColor c = colours.secondaryLabel;
    if (QLatin1String(name) == QLatin1String("emptyHint")) c.setAlphaF(c.alphaF() * 0.7);
    p.setColor(QPalette::WindowText, c);
    label->setPalette(p);
  }
  tile_->setColors(brand(), accentSoft());
  refreshHeader();
  update();
}

void ProjectSessionListView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), env_.theme.currentTheme().background);
}
