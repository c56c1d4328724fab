#pragma once

#include "office/OfficeOutcome.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

// What one spreadsheet page copied, for another page of the same account to paste: in memory
// only, never the system clipboard. Entries live 10 minutes; the newest few are kept. Main
// thread; the app makes one store that all its editors share.
class OfficePrivateClipboard {
 public:
  static constexpr qsizetype entryLimit = 12'582'912;
  static constexpr qsizetype totalLimit = 25'165'824;
  static constexpr int maxEntries = 4;
  static constexpr int lifetimeSeconds = 600;

  // `token` is a UUID; "内部剪贴板数据无效或过大" otherwise or when `data` is too large.
  OfficeOutcome<OfficeDone> put(const QString& scope, const QString& token, const QString& data,
                                const QDateTime& now = QDateTime::currentDateTimeUtc());
  // The data under `token` when it has not expired and was put by the same `scope`.
  std::optional<QString> find(const QString& scope, const QString& token,
                              const QDateTime& now = QDateTime::currentDateTimeUtc());
  void clear() { entries_.clear(); }
  qsizetype size() const { return entries_.size(); }

 private:
  struct Entry {
    QString data;
    QString scope;
    QDateTime expires;
    qsizetype bytes = 0;
  };
  void prune(const QDateTime& now);

  QHash<QString, Entry> entries_;
};
