#pragma once

#include <QString>

#include <optional>

struct ScheduleItem;

// What the schedules list shows of a scheduled job: its trigger in words, its next run in
// China time and where it runs. Pure.
namespace ScheduleItemText {

// A trigger setting as text: a string as it is, an integer in decimal; none otherwise.
std::optional<QString> configString(const ScheduleItem& item, const QString& key);
// A trigger setting as an integer: an integer; a decimal text with an optional sign; a finite
// number truncated toward zero when it fits; none otherwise.
std::optional<qint64> configInt(const ScheduleItem& item, const QString& key);

// "单次", "每2小时", "循环", the cron text, or the trigger type itself.
QString triggerDescription(const ScheduleItem& item);
// A cron trigger: weekday, day of the month or every day, with the time of day when given.
QString cronDescription(const ScheduleItem& item);
// "MM-dd HH:mm" in China time; "—" without a time; the text cut to 16 characters with its
// "T" as a blank when it has another form.
QString nextRunDisplay(const ScheduleItem& item);
// "云端", "此设备", "任意设备", or the target as the service named it.
QString executorLabel(const ScheduleItem& item);

}  // namespace ScheduleItemText
