#include "workspace/experts/ExpertSessionListView.h"

#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "state/AppState.h"
#include "ui/AccentPalette.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/KitText.h"
#include "ui/ProjectColors.h"
#include "ui/RoundedFill.h"
#include "ui/SemanticColors.h"
#include "ui/SpinnerView.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"
#include "workspace/experts/ExpertService.h"
#include "workspace/experts/PersonalCentreEnvironment.h"
#include "workspace/projects/NewSessionTile.h"
#include "workspace/projects/ProjectSessionRow.h"
#include "workspace/projects/SessionListFrame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString kTenantTag = QStringLiteral("Tenant");
const QString kFallbackSymbol = QStringLiteral("person.crop.circle.badge.checkmark");

}  // namespace

ExpertSessionListView::ExpertSessionListView(PersonalCentreEnvironment& env, QString expertId,
                                             QWidget* parent)
    : QWidget(parent), env_(env), expertId_(std::move(expertId)) {
  setObjectName(QStringLiteral("ExpertSessionListView"));
  auto* column = kitColumn(this, {}, 0);

  auto* header = new QWidget(this);
  header->setFixedHeight(64);
  auto* headerRow = kitRow(header, {20, 0, 20, 0}, 12);
  iconTile_ = new QLabel(header);
  iconTile_->setFixedSize(36, 36);
  headerRow->addWidget(iconTile_);
  auto* text = new QVBoxLayout;
  text->setSpacing(3);
  text->addStretch(1);
  auto* nameRow = new QHBoxLayout;
  nameRow->setSpacing(5);
  name_ = new QLabel(header);
  // The service's names and descriptions are never taken for markup.
  name_->setTextFormat(Qt::PlainText);
  name_->setFont(appFont(15, QFont::DemiBold));
  shield_ = new QLabel(header);
  shield_->setToolTip(QStringLiteral("高敏感专家：涉敏感经营数据，仅授权可用"));
  nameRow->addWidget(name_);
  nameRow->addWidget(shield_);
  nameRow->addStretch(1);
  text->addLayout(nameRow);
  description_ = new QLabel(header);
  description_->setTextFormat(Qt::PlainText);
  description_->setFont(appFont(11));
  text->addWidget(description_);
  text->addStretch(1);
  headerRow->addLayout(text, 1);
  column->addWidget(header);
  auto* divider = new QFrame(this);
  divider->setObjectName(QStringLiteral("expertDivider"));
  divider->setFixedHeight(1);
  column->addWidget(divider);

  auto* tileBox = new QVBoxLayout;
  tileBox->setContentsMargins(18, 16, 18, 8);
  tile_ = new NewSessionTile(
      env_.theme.currentTheme().primary,
      AccentPalette::forDarkMode(env_.theme.isDarkMode()).blueSoft,
      QStringLiteral("新会话 · 和这位专家开一个新任务"), [this] { createSession(); }, this);
  tileBox->addWidget(tile_);
  column->addLayout(tileBox);

  spinner_ =
      new SpinnerView(20, SemanticColors::forDarkMode(env_.theme.isDarkMode()).textSecondary, this);
  column->addWidget(spinner_, 1, Qt::AlignCenter);

  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* host = new QWidget(scroll_);
  auto* list = kitColumn(host, {18, 0, 18, 16}, 0);
  auto* caption = new QLabel(QStringLiteral("聊天"), host);
  QFont captionFont = appFont(11, QFont::DemiBold);
  captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  caption->setFont(captionFont);
  caption->setContentsMargins(22, 12, 22, 4);
  caption->setObjectName(QStringLiteral("expertCaption"));
  list->addWidget(caption);
  rowsBox_ = new QVBoxLayout;
  rowsBox_->setSpacing(0);
  list->addLayout(rowsBox_);
  list->addStretch(1);
  scroll_->setWidget(host);
  // The scroll area fills what it is given; the view paints its own background.
  host->setAutoFillBackground(false);
  column->addWidget(scroll_, 1);

  empty_ = new QWidget(this);
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setSpacing(10);
  emptyColumn->addStretch(1);
  auto* emptyIcon = new QLabel(empty_);
  emptyIcon->setObjectName(QStringLiteral("expertEmptyIcon"));
  emptyColumn->addWidget(emptyIcon, 0, Qt::AlignHCenter);
  auto* emptyTitle = new QLabel(QStringLiteral("还没有会话"), empty_);
  emptyTitle->setObjectName(QStringLiteral("expertEmptyTitle"));
  emptyTitle->setFont(appFont(14));
  emptyColumn->addWidget(emptyTitle, 0, Qt::AlignHCenter);
  emptyHint_ = new QLabel(empty_);
  emptyHint_->setTextFormat(Qt::PlainText);
  emptyHint_->setFont(appFont(12));
  emptyHint_->setWordWrap(true);
  emptyHint_->setAlignment(Qt::AlignHCenter);
  emptyHint_->setFixedWidth(320);
  emptyColumn->addWidget(emptyHint_, 0, Qt::AlignHCenter);
  emptyColumn->addStretch(1);
  column->addWidget(empty_, 1);

  connect(&env_.experts, &ExpertService::expertsChanged, this, [this] { refreshHeader(); });
  connect(&env_.experts, &ExpertService::tenantGenerationChanged, this, [this] { reload(); });
  connect(&env_.experts, &ExpertService::loadedGenerationChanged, this,
          [this] { closeIfExpertGone(); });
  connect(&env_.chat, &WebSocketChatService::currentSessionIdChanged, this,
          [this] { refreshRowStates(); });
  connect(&env_.chat, &WebSocketChatService::streamingSessionIdsChanged, this,
          [this] { refreshRowStates(); });
  connect(&env_.theme, &ThemeManager::themeChanged, this, [this] {
    tile_->setColors(env_.theme.currentTheme().primary,
                     AccentPalette::forDarkMode(env_.theme.isDarkMode()).blueSoft);
    refreshHeader();
    refreshList();
  });
  refreshHeader();
  refreshList();
}

std::optional<Expert> ExpertSessionListView::expert() const {
  return env_.experts.expert(expertId_);
}

QString ExpertSessionListView::headerName() const {
  const std::optional<Expert> shown = expert();
  return shown ? shown->name : QStringLiteral("专家");
}

QString ExpertSessionListView::emptyHint() const {
  const std::optional<Expert> shown = expert();
  return QStringLiteral("点上面「新会话」，把要决策的问题抛给") +
         (shown ? shown->name : QStringLiteral("这位专家"));
}

bool ExpertSessionListView::showsShield() const {
  const std::optional<Expert> shown = expert();
  return shown && shown->isHighlySensitive();
}

QList<ProjectSessionRow*> ExpertSessionListView::rows() const {
  QList<ProjectSessionRow*> out;
  for (const QPointer<ProjectSessionRow>& row : rows_)
    if (row) out.append(row);
  return out;
}

void ExpertSessionListView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (appeared_) return;
  appeared_ = true;
  reload();
}

void ExpertSessionListView::reload() {
  const int generation = ++loadGeneration_;
  const std::optional<Conversations> cached = SessionListFrame::cached(
      env_.folders, env_.conversations, SessionFolderRegistry::ListKind::expert, expertId_);
  if (cached && sessions_.isEmpty()) sessions_ = *cached;
  isLoading_ = sessions_.isEmpty() && !cached;
  refreshList();
  env_.experts.fetchSessions(
      expertId_, guarded(this, [this, generation](const std::optional<Conversations>& fetched) {
        applyFetchedSessions(fetched, generation);
      }));
}

void ExpertSessionListView::applyFetchedSessions(const std::optional<Conversations>& fetched,
                                                 int generation) {
  if (generation != loadGeneration_) return;
  isLoading_ = false;
  if (fetched) {
    sessions_ = *fetched;
    AppLogger::shared().log(kTenantTag,
                            QStringLiteral("专家会话列表重拉 expert=") + expertId_ +
                                QStringLiteral(" tenant=") +
                                env_.config.tenantCode().value_or(QStringLiteral("nil")) +
                                QStringLiteral(" 条数=") + QString::number(sessions_.size()));
  } else {
    AppLogger::shared().log(kTenantTag,
                            QStringLiteral("专家会话列表拉取失败，保留旧列表 expert=") + expertId_);
  }
  refreshList();
}

void ExpertSessionListView::closeIfExpertGone() {
  if (!expert()) env_.state.closeAllCenters();
}

void ExpertSessionListView::createSession() {
  if (isCreatingSession_) return;
  isCreatingSession_ = true;
  tile_->setCreating(true);
  env_.state.setShowingPreferences(false);
  const QPointer<ExpertSessionListView> self(this);
  env_.conversations.createConversation(std::nullopt, expertId_,
                                        [self](const std::optional<Conversation>&) {
                                          postToMain(self, [self] {
                                            self->isCreatingSession_ = false;
                                            self->tile_->setCreating(false);
                                          });
                                        });
}

void ExpertSessionListView::openSession(const Conversation& session) {
  env_.state.setShowingPreferences(false);
  env_.conversations.switchConversation(session);
}

void ExpertSessionListView::renameSession(const QString& sessionId, const QString& title) {
  env_.conversations.renameConversation(sessionId, title);
  for (Conversation& session : sessions_) {
    if (session.id != sessionId) continue;
    session.title = title;
    break;
  }
  env_.folders.saveSessionList(sessions_, SessionFolderRegistry::ListKind::expert, expertId_);
  refreshList();
}

void ExpertSessionListView::refreshHeader() {
  const std::optional<Expert> shown = expert();
  const Theme& colours = env_.theme.currentTheme();
  const bool dark = env_.theme.isDarkMode();
  const QColor secondary = SemanticColors::forDarkMode(dark).textSecondary;
  QPixmap tile(36 * 2, 36 * 2);
  tile.setDevicePixelRatio(2);
  tile.fill(Qt::transparent);
  {
    QPainter painter(&tile);
    fillRoundedRect(painter, QRectF(0, 0, 36, 36), 10, AccentPalette::forDarkMode(dark).blueSoft);
    Icons::paint(painter, shown ? shown->symbolName() : kFallbackSymbol, QRectF(9, 9, 18, 18),
                 colours.primary);
  }
  iconTile_->setPixmap(tile);
  name_->setText(headerName());
  kitSetTextColour(name_, colours.text);
  shield_->setVisible(showsShield());
  shield_->setPixmap(Icons::pixmap(QStringLiteral("shield.lefthalf.filled"),
                                   withOpacity(secondary, 0.7), 11, devicePixelRatioF()));
  const QString description = shown ? shown->description.value_or(QString()) : QString();
  description_->setText(description);
  description_->setVisible(!description.isEmpty());
  kitSetTextColour(description_, secondary);
  emptyHint_->setText(emptyHint());
  kitSetTextColour(emptyHint_, withOpacity(secondary, 0.7));
  if (auto* icon = findChild<QLabel*>(QStringLiteral("expertEmptyIcon")))
    icon->setPixmap(Icons::pixmap(shown ? shown->symbolName() : kFallbackSymbol,
                                  withOpacity(secondary, 0.4), 30, devicePixelRatioF()));
  if (auto* title = findChild<QLabel*>(QStringLiteral("expertEmptyTitle")))
    kitSetTextColour(title, secondary);
  if (auto* caption = findChild<QLabel*>(QStringLiteral("expertCaption")))
    kitSetTextColour(caption, withOpacity(secondary, 0.8));
  update();
}

void ExpertSessionListView::refreshList() {
  for (const QPointer<ProjectSessionRow>& row : std::as_const(rows_)) {
    if (!row) continue;
    row->hide();
    rowsBox_->removeWidget(row);
    row->deleteLater();
  }
  rows_.clear();
  const bool dark = env_.theme.isDarkMode();
  const QColor amber = ProjectColors::forDarkMode(dark).runningBadge;
  for (const Conversation& session : std::as_const(sessions_)) {
    const QString id = session.id;
    auto* row = new ProjectSessionRow(
        {env_.theme, env_.clock}, session, amber, env_.theme.currentTheme().primary,
        {.onSelect =
             [this, id] {
               for (const Conversation& c : std::as_const(sessions_))
                 if (c.id == id) return openSession(c);
             },
         .onDetach = {},
         .onDelete = {},
         .onRename = [this, id](const QString& title) { renameSession(id, title); }});
    rowsBox_->addWidget(row);
    rows_.append(row);
  }
  refreshRowStates();
  spinner_->setVisible(isLoading_);
  scroll_->setVisible(!isLoading_ && !sessions_.isEmpty());
  empty_->setVisible(!isLoading_ && sessions_.isEmpty());
}

void ExpertSessionListView::refreshRowStates() {
  SessionListFrame::applyRowStates(rows_, env_.chat);
}

void ExpertSessionListView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), env_.theme.currentTheme().background);
  if (auto* divider = findChild<QFrame*>(QStringLiteral("expertDivider")))
    painter.fillRect(divider->geometry(), withOpacity(env_.theme.currentTheme().border, 0.6));
}
