#include "features/dataanalysis/DADashboardRestore.h"

#include "platform/Clock.h"

QString DADashboardRestore::pathOf(const QString& fragment) {
  QString path = fragment;
  if (path.startsWith(QLatin1String("#/")))
    path = path.mid(2);
  else if (path.startsWith(u'#') || path.startsWith(u'/'))
    path = path.mid(1);
  return path.section(u'?', 0, 0);
}

void DADashboardRestore::begin(const QString& savedHash) {
  if (savedHash.isEmpty()) return;
  pendingHash_ = savedHash;
  if (const QString path = pathOf(savedHash); !path.isEmpty()) restoringToPath_ = path;
}

DADashboardRestore::Verdict DADashboardRestore::onContext(const QString& currentPath) {
  const qint64 now = clock_.nowMSecsSinceEpoch();
  if (cooldownUntil_ && now < *cooldownUntil_) {
    if (!cooldownTargetPath_) return {.log = QStringLiteral("恢复冷却中，忽略")};
    const QString& target = *cooldownTargetPath_;
    if (currentPath != target && !currentPath.startsWith(target + u'/'))
      return {.log = QStringLiteral("恢复冷却中，忽略非当前页上下文（当前:") + currentPath +
                     QStringLiteral(" 目标:") + target + QStringLiteral("）")};
  }
  if (restoringToPath_) {
    if (currentPath != *restoringToPath_) {
      return {.jump = !hashJumpExecuted_ && pendingHash_.has_value(),
              .log = QStringLiteral("恢复中，忽略非目标页上下文（当前:") + currentPath +
                     QStringLiteral(" 目标:") + *restoringToPath_ + QStringLiteral("）")};
    }
    cooldownTargetPath_ = *restoringToPath_;
    restoringToPath_.reset();
    cooldownUntil_ = now + kQuietMs;
  }
  return {.accept = true};
}

DADashboardRestore::AfterLoad DADashboardRestore::onNavigationFinished() {
  if (pendingHash_) return AfterLoad::fallbackJumpLater;
  if (freshWebView_ && !didInitialReload_) {
    didInitialReload_ = true;
    return AfterLoad::reloadOnce;
  }
  return AfterLoad::nothing;
}

QString DADashboardRestore::takeJump() {
  QString hash = pendingHash_.value_or(QString());
  pendingHash_.reset();
  hashJumpExecuted_ = true;
  didInitialReload_ = true;
  return hash.startsWith(u'#') ? hash : u'#' + hash;
}

bool DADashboardRestore::giveUpWaiting() {
  if (!restoringToPath_) return false;
  restoringToPath_.reset();
  return true;
}
