#include "chat/ui/ArtifactTimeLabel.h"

#include "ui/Formatting.h"

QString ArtifactTimeLabel::text(const std::optional<QDateTime>& createdAt, const QDateTime& now) {
  if (!createdAt) return {};
  const QDate day = createdAt->toLocalTime().date();
  const QDate today = now.toLocalTime().date();
  if (day == today) return Formatting::dateTime(*createdAt, QStringLiteral("HH:mm"));
  if (day == today.addDays(-1)) return QStringLiteral("昨天");
  return Formatting::dateTime(*createdAt, QStringLiteral("M月d日"));
}
