#include "office/presentation/MergedPPTRow.h"

#include <QMap>
#include <QTimeZone>

#include <algorithm>

namespace {

// Undated tasks sort after every dated one.
QDateTime distantPast() {
  return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

}  // namespace

QList<MergedPPTRow> MergedPPTRow::merge(const QList<ServerPPTTask>& tasks,
                                        const QList<PPTSessionSummary>& sessions,
                                        bool includeServer) {
  QMap<QString, MergedPPTRow> rows;
  if (includeServer) {
    QList<ServerPPTTask> ordered = tasks;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ServerPPTTask& a, const ServerPPTTask& b) {
                       return a.createdAt.value_or(distantPast()) >
                              b.createdAt.value_or(distantPast());
                     });
    for (const ServerPPTTask& task : ordered) {
      const std::optional<QUuid> uuid = PresentationRecords::parseUuid(task.sessionId);
      const QString id = uuid ? PresentationRecords::uuidText(*uuid) : task.sessionId;
      if (rows.contains(id)) continue;
      rows.insert(id, MergedPPTRow{.id = id,
                                   .title = task.title.isEmpty() ? QStringLiteral("未命名 PPT")
                                                                 : task.title,
                                   .date = task.createdAt.value_or(distantPast()),
                                   .slideCount = task.pageCount,
                                   .local = std::nullopt,
                                   .server = task});
    }
  }
  for (const PPTSessionSummary& session : sessions) {
    const QString id = PresentationRecords::uuidText(session.id);
    auto found = rows.find(id);
    if (found != rows.end()) {
      found->slideCount = std::max(found->slideCount, session.slideCount);
      found->local = session;
      continue;
    }
    rows.insert(id, MergedPPTRow{.id = id,
                                 .title = session.title,
                                 .date = session.createdAt,
                                 .slideCount = session.slideCount,
                                 .local = session,
                                 .server = std::nullopt});
  }
  QList<MergedPPTRow> merged = rows.values();
  std::sort(merged.begin(), merged.end(), [](const MergedPPTRow& a, const MergedPPTRow& b) {
    if (a.date != b.date) return a.date > b.date;
    return a.id < b.id;
  });
  return merged;
}
