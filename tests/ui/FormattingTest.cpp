#include "ui/Formatting.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

TEST(FormattingTest, Integers) {
  const struct {
    qint64 value;
    const char* text;
  } cases[] = {
      {0, "0"},          {999, "999"},
      {1000, "1,000"},   {1234567, "1,234,567"},
      {-1234, "-1,234"}, {9007199254740993, "9,007,199,254,740,993"},
  };
  for (const auto& c : cases) EXPECT_EQ(Formatting::integer(c.value), QString::fromUtf8(c.text));
}

TEST(FormattingTest, CompactAxisValues) {
  const struct {
    qint64 value;
    const char* text;
  } cases[] = {
      {999, "999"},      {1000, "1k"},      {1499, "1k"}, {999999, "1000k"},
      {1000000, "1.0M"}, {2500000, "2.5M"}, {0, "0"},     {-5000, "-5000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Formatting::compactAxisValue(c.value), QString::fromUtf8(c.text)) << c.value;
}

TEST(FormattingTest, Decimals) {
  EXPECT_EQ(Formatting::decimal(1234.5, 2), QStringLiteral("1,234.50"));
  EXPECT_EQ(Formatting::decimal(0.125, 2), QStringLiteral("0.13"));
  EXPECT_EQ(Formatting::decimal(2.5, 0), QStringLiteral("3"));
  EXPECT_EQ(Formatting::decimal(-0.5, 1), QStringLiteral("-0.5"));
}

TEST(FormattingTest, DatesInTheComputersZone) {
  const QDateTime at(QDate(2025, 6, 1), QTime(14, 23, 5, 42), Qt::LocalTime);  // a Sunday
  const struct {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"yyyy-MM-dd HH:mm", "2025-06-01 14:23"},
      {"HH:mm", "14:23"},
      {"M月d日", "6月1日"},
      {"M月d日 EEEE", "6月1日 星期日"},
      {"EEE", "周日"},
      {"yyyy年M月d日", "2025年6月1日"},
      {"M/d", "6/1"},
      {"'昨天' HH:mm", "昨天 14:23"},
      {"HH:mm:ss.SSS", "14:23:05.042"},
      {"h:mm a", "2:23 下午"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Formatting::dateTime(at, QString::fromUtf8(c.pattern)), QString::fromUtf8(c.text))
        << c.pattern;
}

TEST(FormattingTest, DatesInChinaTime) {
  // 16:30 UTC is half past midnight of the next day in Shanghai.
  const QDateTime at(QDate(2025, 6, 1), QTime(16, 30), QTimeZone::utc());
  EXPECT_EQ(Formatting::dateTime(at, QStringLiteral("MM-dd HH:mm"), Formatting::Zone::shanghai),
            QStringLiteral("06-02 00:30"));
  EXPECT_EQ(Formatting::dateTime(at, QStringLiteral("yyyy-MM-dd"), Formatting::Zone::shanghai),
            QStringLiteral("2025-06-02"));
}

TEST(FormattingTest, ByteCounts) {
  const struct {
    qint64 bytes;
    const char* text;
  } cases[] = {
      {0, "0 字节"},
      {1, "1 字节"},
      {999, "999 字节"},
      {1000, "1 KB"},
      {1499, "1 KB"},
      {1500, "2 KB"},
      {999'499, "999 KB"},
      {999'500, "1 MB"},
      {1'000'000, "1 MB"},
      {1'500'000, "1.5 MB"},
      {1'234'567, "1.2 MB"},
      {209'715'200, "209.7 MB"},
      {1'230'000'000, "1.23 GB"},
      {2'000'000'000, "2 GB"},
      {5'500'000'000'000, "5.5 TB"},
      {-2048, "-2 KB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Formatting::byteCount(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

}  // namespace
