#include "office/OfficePrivateClipboard.h"

#include <QUuid>

void OfficePrivateClipboard::prune(const QDateTime& now) {
  entries_.removeIf([&](const auto& item) { return item.value().expires <= now; });
}

OfficeOutcome<OfficeDone> OfficePrivateClipboard::put(const QString& scope, const QString& token,
                                                      const QString& data, const QDateTime& now) {
  prune(now);
  const qsizetype bytes = data.toUtf8().size();
  if (QUuid::fromString(token).isNull() || token.size() != 36 || bytes > entryLimit)
    return OfficeError{QStringLiteral("内部剪贴板数据无效或过大")};
  entries_.insert(token, Entry{data, scope, now.addSecs(lifetimeSeconds), bytes});
  // Every entry lives as long, so the earliest expiry is the oldest copy.
  const auto total = [this] {
    qsizetype sum = 0;
    for (const Entry& entry : std::as_const(entries_)) sum += entry.bytes;
    return sum;
  };
  while (entries_.size() > maxEntries || total() > totalLimit) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->expires < oldest->expires) oldest = it;
    entries_.erase(oldest);
  }
  return OfficeDone{};
}

std::optional<QString> OfficePrivateClipboard::find(const QString& scope, const QString& token,
                                                    const QDateTime& now) {
  prune(now);
  const auto found = entries_.constFind(token);
  if (found == entries_.cend() || found->scope != scope) return std::nullopt;
  return found->data;
}
