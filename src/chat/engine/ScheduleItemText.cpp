#include "chat/engine/ScheduleItemText.h"

#include "api/ScheduleItem.h"
#include "chat/engine/StreamCharacters.h"
#include "core/JsonRead.h"
#include "ui/Formatting.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace {

// A decimal integer with an optional sign, as the whole text.
std::optional<qint64> scheduleDecimal(const QString& text) {
  static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
  if (!decimal.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The instant of a service time in UTC, in one of the forms the service writes.
std::optional<QDateTime> scheduleParseTime(const QString& text) {
  static const QRegularExpression forms[] = {
      QRegularExpression(
          QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{6})$)")),
      QRegularExpression(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})$)")),
      QRegularExpression(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$)")),
  };
  for (const QRegularExpression& form : forms) {
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) continue;
    const auto part = [&match](int index) { return match.captured(index).toInt(); };
    const QDate date(part(1), part(2), part(3));
    const int msecs = match.lastCapturedIndex() >= 7 ? part(7) / 1000 : 0;
    const QTime time(part(4), part(5), part(6), msecs);
    if (!date.isValid() || !time.isValid()) continue;
    return QDateTime(date, time, QTimeZone::utc());
  }
  return std::nullopt;
}

QString scheduleWeekday(const QString& dayOfWeek) {
  static const QHash<QString, QString> names = {
      {QStringLiteral("mon"), QStringLiteral("周一")},
      {QStringLiteral("tue"), QStringLiteral("周二")},
      {QStringLiteral("wed"), QStringLiteral("周三")},
      {QStringLiteral("thu"), QStringLiteral("周四")},
      {QStringLiteral("fri"), QStringLiteral("周五")},
      {QStringLiteral("sat"), QStringLiteral("周六")},
      {QStringLiteral("sun"), QStringLiteral("周日")},
      {QStringLiteral("mon-fri"), QStringLiteral("工作日")},
      {QStringLiteral("0-4"), QStringLiteral("工作日")},
  };
  return names.value(dayOfWeek.toLower(), dayOfWeek);
}

bool scheduleIsSet(const std::optional<QString>& value) {
  return value && !value->isEmpty() && *value != QLatin1String("*");
}

}  // namespace

namespace ScheduleItemText {

std::optional<QString> configString(const ScheduleItem& item, const QString& key) {
  const QJsonValue value = item.triggerConfig.value(key);
  if (value.isString()) return value.toString();
  if (const std::optional<qint64> integer = JsonRead::integer(value))
    return QString::number(*integer);
  return std::nullopt;
}

std::optional<qint64> configInt(const ScheduleItem& item, const QString& key) {
  const QJsonValue value = item.triggerConfig.value(key);
  if (value.isString()) return scheduleDecimal(value.toString());
  if (!value.isDouble()) return std::nullopt;
  const double number = std::trunc(value.toDouble());
  // 2^63 is the first double past the 64-bit range.
  constexpr double limit = 9223372036854775808.0;
  if (!std::isfinite(number) || number < -limit || number >= limit) return std::nullopt;
  return static_cast<qint64>(number);
}

QString triggerDescription(const ScheduleItem& item) {
  if (item.triggerType == QLatin1String("date")) return QStringLiteral("单次");
  if (item.triggerType == QLatin1String("cron")) return cronDescription(item);
  if (item.triggerType != QLatin1String("interval")) return item.triggerType;
  static const std::pair<QString, QString> units[] = {
      {QStringLiteral("weeks"), QStringLiteral("周")},
      {QStringLiteral("days"), QStringLiteral("天")},
      {QStringLiteral("hours"), QStringLiteral("小时")},
      {QStringLiteral("minutes"), QStringLiteral("分钟")},
      {QStringLiteral("seconds"), QStringLiteral("秒")},
  };
  for (const auto& [key, unit] : units)
    if (const std::optional<qint64> value = configInt(item, key); value && *value >= 1)
      return QStringLiteral("每") + QString::number(*value) + unit;
  return QStringLiteral("循环");
}

QString cronDescription(const ScheduleItem& item) {
  const QString hour = configString(item, QStringLiteral("hour")).value_or(QStringLiteral("*"));
  const QString minute = configString(item, QStringLiteral("minute")).value_or(QStringLiteral("0"));
  const std::optional<QString> dayOfWeek = configString(item, QStringLiteral("day_of_week"));
  const std::optional<QString> day = configString(item, QStringLiteral("day"));

  std::optional<QString> time;
  if (const std::optional<qint64> hours = scheduleDecimal(hour))
    time = QString::asprintf("%02lld:%02lld", static_cast<long long>(*hours),
                             static_cast<long long>(scheduleDecimal(minute).value_or(0)));
  const QString withTime = time ? QStringLiteral(" ") + *time : QString();

  if (scheduleIsSet(dayOfWeek)) return scheduleWeekday(*dayOfWeek) + withTime;
  if (scheduleIsSet(day)) return QStringLiteral("每月") + *day + QStringLiteral("日") + withTime;
  return time ? QStringLiteral("每天 ") + *time : QStringLiteral("定期");
}

QString nextRunDisplay(const ScheduleItem& item) {
  if (!item.nextRunTime || item.nextRunTime->isEmpty()) return QStringLiteral("—");
  if (const std::optional<QDateTime> at = scheduleParseTime(*item.nextRunTime))
    return Formatting::dateTime(*at, QStringLiteral("MM-dd HH:mm"), Formatting::Zone::shanghai);
  return StreamCharacters::first(*item.nextRunTime, 16).replace(u'T', u' ');
}

QString executorLabel(const ScheduleItem& item) {
  if (item.executionTarget == QLatin1String("server")) return QStringLiteral("云端");
  if (item.executionTarget == QLatin1String("client_specific")) return QStringLiteral("此设备");
  if (item.executionTarget == QLatin1String("client_any")) return QStringLiteral("任意设备");
  return item.executionTarget;
}

}  // namespace ScheduleItemText
