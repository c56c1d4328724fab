#include "app/WriteFailureNotices.h"

#include <gtest/gtest.h>

namespace {

using Kind = WriteFailureNotices::Kind;

TEST(WriteFailureNotices, OneNoticeAMinuteForEachKindOfFile) {
  qint64 now = 5'000;
  QStringList shown;
  WriteFailureNotices notices([&shown](const QString& notice) { shown.append(notice); },
                              [&now] { return now; });
  notices.report(Kind::settings, "~/.config/Velto", "磁盘已满");
  now += 1'000;
  notices.report(Kind::settings, "~/.config/Velto", "磁盘已满");
  notices.report(Kind::sessionCache, "~/.cache/Velto/sessionMessages", "磁盘已满");
  // The account's file has a minute of its own.
  notices.report(Kind::account, "~/.corvan_client", "文件夹只读");
  now += 58'999;
  notices.report(Kind::settings, "~/.config/Velto", "磁盘已满");
  now += 1;
  notices.report(Kind::settings, "~/.config/Velto", "文件夹只读");
  EXPECT_EQ(shown, (QStringList{"设置无法保存：磁盘已满（~/.config/Velto）",
                                "会话记录无法缓存：磁盘已满（~/.cache/Velto/sessionMessages）",
                                "设置无法保存：文件夹只读（~/.corvan_client）",
                                "设置无法保存：文件夹只读（~/.config/Velto）"}));
}

}  // namespace
