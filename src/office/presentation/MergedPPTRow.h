#pragma once

#include "office/presentation/PresentationRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One row of the presentation history: a session kept here, a server deck task, or both when
// the task carries the local session's id.
struct MergedPPTRow {
  QString id;
  QString title;
  QDateTime date;
  qint64 slideCount = 0;
  std::optional<PPTSessionSummary> local;
  std::optional<ServerPPTTask> server;

  bool isFailed() const { return server && server->status == QLatin1String("failed"); }

  // One row per session, newest first (equal dates by id); a session's newest task stands for
  // it, and a paired row keeps the task's title and date with the larger slide count.
  static QList<MergedPPTRow> merge(const QList<ServerPPTTask>& tasks,
                                   const QList<PPTSessionSummary>& sessions, bool includeServer);
};
