#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The short time shown beside a session output, in the computer's calendar and time zone at
// the moment it is shown: "HH:mm" today, "昨天" yesterday, "M月d日" on any other day (no year,
// also for other years and for future days); empty without a time.
namespace ArtifactTimeLabel {

QString text(const std::optional<QDateTime>& createdAt, const QDateTime& now);

}  // namespace ArtifactTimeLabel
