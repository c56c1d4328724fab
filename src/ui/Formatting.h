#pragma once

#include <QString>

class QDateTime;

// The one place that writes numbers, dates and byte sizes for the user, in the Chinese
// (zh_CN) locale. Fixed-format texts that the service or a file reads (such as
// "yyyy-MM-dd HH:mm:ss" in en_US_POSIX) are not display texts and do not come through here.
class Formatting {
 public:
  // The time zone a date is shown in: the computer's own, or China time where the system
  // says so.
  enum class Zone { system, shanghai };

  // A whole number with "," grouping: 1234567 → "1,234,567", -1234 → "-1,234".
  static QString integer(qint64 value);
  // A figure shortened for a chart's value axis: from 1,000,000 in millions with one decimal
  // ("2.5M"), from 1,000 in thousands rounded to whole ones ("1k", 999999 → "1000k"), below
  // 1,000 (negatives too) in plain digits ("999", "-5000").
  static QString compactAxisValue(qint64 value);
  // A number with exactly `fractionDigits` decimals, "." as decimal point and "," grouping:
  // (1234.5, 2) → "1,234.50"; rounded half away from zero.
  static QString decimal(double value, int fractionDigits);

  // `at` in `zone`, written with a date pattern of the system's own form (Unicode patterns,
  // as the system's texts give them: "yyyy-MM-dd HH:mm", "M月d日", "M月d日 EEEE", "MM-dd HH:mm").
  // Names of months and weekdays are Chinese ("EEEE" → "星期日", "EEE"/"E" → "周日"). The
  // letters y, M, d, E, H, h, m, s, S and a are understood; text in single quotes is literal.
  static QString dateTime(const QDateTime& at, const QString& pattern, Zone zone = Zone::system);

  // A file size in decimal units (1 KB = 1000 bytes), as the platform's file-size display:
  // below 1000 bytes "N 字节" (0 → "0 字节", 1 → "1 字节"); KB whole ("1 KB", 1499 → "1 KB",
  // 1500 → "2 KB"); MB with one decimal ("1.5 MB", "1 MB"); GB and TB with two
  // ("1.23 GB"); trailing zeros of the decimals are dropped. Negative sizes keep their sign.
  static QString byteCount(qint64 bytes);
};
