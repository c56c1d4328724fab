#include "workspace/experts/ExpertsCenterView.h"

#include "chat/sessions/ConversationService.h"
#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "state/AppState.h"
#include "ui/CentreLoadState.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "workspace/experts/ExpertService.h"
#include "workspace/experts/ExpertSessionListView.h"
#include "workspace/experts/MineColumn.h"
#include "workspace/experts/PersonalCentreEnvironment.h"

#include <QVBoxLayout>

ExpertsCenterView::ExpertsCenterView(PersonalCentreEnvironment& env, QWidget* parent)
    : MineCentreView(
          env, QStringLiteral("我的专家"), QStringLiteral("刷新专家列表"),
          [this] { env_.experts.loadExperts(2); }, parent) {
  setObjectName(QStringLiteral("ExpertsCenterView"));

  connect(&env_.experts, &ExpertService::expertsChanged, this, [this] {
    rebuildRows();
    followSelection();
  });
  connect(&env_.experts, &ExpertService::isLoadingChanged, this,
          [this] { refresh_->setEnabled(!env_.experts.isLoading()); });
  connect(&env_.state, &AppState::openedExpertIdChanged, this, [this] {
    rebuildRows();
    followSelection();
  });
  connect(&env_.theme, &ThemeManager::themeChanged, this, [this] { update(); });
  refresh_->setEnabled(!env_.experts.isLoading());
  rebuildRows();
  followSelection();
  followCentreLoadState(
      *this, &env_.experts,
      [experts = &env_.experts] {
        if (!experts->experts().isEmpty()) return CentreLoadState::loaded;
        if (experts->isLoading()) return CentreLoadState::loading;
        return experts->lastLoadFailed() ? CentreLoadState::failed : CentreLoadState::empty;
      },
      &ExpertService::expertsChanged, &ExpertService::isLoadingChanged,
      &ExpertService::lastLoadFailedChanged);
}

ExpertSessionListView* ExpertsCenterView::sessionList() const {
  return sessions_;
}
MineEmptyDetail* ExpertsCenterView::placeholder() const {
  return placeholder_;
}

std::optional<QString> ExpertsCenterView::selectedExpertId() const {
  const std::optional<QString> opened = env_.state.openedExpertId();
  if (!opened || !env_.experts.expert(*opened)) return std::nullopt;
  return opened;
}

void ExpertsCenterView::openExpert(const Expert& expert) {
  env_.state.closeAllCenters();
  env_.state.setShowingExpertsCenter(true);
  env_.state.setOpenedExpertId(expert.expertId);
}

void ExpertsCenterView::startSessionWithExpert(const Expert& expert) {
  env_.state.closeAllCenters();
  AppState* state = &env_.state;
  ExpertService* experts = &env_.experts;
  env_.conversations.createConversation(
      std::nullopt, expert.expertId,
      [state = QPointer<AppState>(state), experts = QPointer<ExpertService>(experts),
       expert](const std::optional<Conversation>& created) {
        if (created) return;
        AppLogger::shared().log(QStringLiteral("Expert"),
                                QStringLiteral("专家会话没建成 expert=") + expert.expertId,
                                AppLogger::Level::warn);
        if (state)
          state->showBubble(
              QStringLiteral("没能开启「") + expert.name + QStringLiteral("」的会话，请稍后重试"),
              BubbleColor::warning, 3);
        if (experts) experts->loadExperts(2);
      });
}

void ExpertsCenterView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  env_.experts.loadExperts(2);
}

void ExpertsCenterView::rebuildRows() {
  const std::optional<QString> selected = selectedExpertId();
  QList<QWidget*> rows;
  for (const Expert& expert : env_.experts.experts()) {
    rows.append(env_.expertRow(expert, selected && *selected == expert.expertId,
                               guarded(this, [this, expert] { openExpert(expert); }),
                               guarded(this, [this, expert] { startSessionWithExpert(expert); })));
  }
  column_->setRows(rows);
  column_->setCount(env_.experts.experts().size());
}

void ExpertsCenterView::followSelection() {
  const std::optional<QString> selected = selectedExpertId();
  if (selected && sessions_ && sessions_->expertId() == *selected) return;
  if (!selected && placeholder_) return;
  // Another expert gets a fresh session list with fresh state. The old one may hold the row
  // whose click got here, so it goes once that click has returned.
  if (sessions_) {
    detail_->removeWidget(sessions_);
    sessions_->hide();
    sessions_->deleteLater();
    sessions_ = nullptr;
  }
  if (placeholder_) {
    detail_->removeWidget(placeholder_);
    placeholder_->hide();
    placeholder_->deleteLater();
    placeholder_ = nullptr;
  }
  if (selected) {
    sessions_ = new ExpertSessionListView(env_, *selected, this);
    detail_->addWidget(sessions_);
  } else {
    placeholder_ = new MineEmptyDetail(env_.theme, QStringLiteral("person.text.rectangle"),
                                       QStringLiteral("选一位专家"),
                                       QStringLiteral("左边挑一位，这里显示和他/她的会话。"), this);
    detail_->addWidget(placeholder_);
  }
}
