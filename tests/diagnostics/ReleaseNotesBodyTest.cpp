// The release notes as plain text for the banner and the install confirmation, and the styled
// view offscreen. Draws the documentation's screenshots in light and dark when
// VELTO_SCREENSHOT_DIR is set.
#include "diagnostics/ReleaseNotesBody.h"

#include "chat/render/ChatMarkdownView.h"
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(ReleaseNotesBodyText, PlainBodyAndPreviewFollowTheLineRules) {
  const struct {
    const char* notes;
    const char* plain;
    const char* body;
  } cases[] = {
      {"", "", ""},
      {"# Velto 1.3\n\n## 新功能\n- 更快的启动\n- 修复 **崩溃**",
       "Velto 1.3\n\n新功能\n• 更快的启动\n• 修复 崩溃", "• 更快的启动\n• 修复 崩溃"},
      {"# 只有标题\n## 第二个", "只有标题\n第二个", "只有标题\n第二个"},
      {"  - 缩进\n  ## 缩进标题", "  • 缩进\n  缩进标题", "  • 缩进"},
      {"-   多个空格\n-\t制表符\n#\t标题", "• 多个空格\n-\t制表符\n#\t标题",
       "• 多个空格\n-\t制表符\n#\t标题"},
      {"\n\n甲\n\n \t\n\n乙\n\n", "甲\n\n乙", "甲\n乙"},
      {"####### 七个\n###", "####### 七个\n###", "####### 七个\n###"},
      {"1. 编号\n> 引用\n5~10 秒", "1. 编号\n> 引用\n5~10 秒", "1. 编号\n> 引用\n5~10 秒"},
  };
  for (const auto& c : cases) {
    const QString notes = QString::fromUtf8(c.notes);
    EXPECT_EQ(ReleaseNotesBody::plainText(notes), QString::fromUtf8(c.plain)) << c.notes;
    EXPECT_EQ(ReleaseNotesBody::bodyText(notes), QString::fromUtf8(c.body)) << c.notes;
  }
  const QString suffix = QStringLiteral("完整更新说明见 设置 → 关于。");
  EXPECT_EQ(ReleaseNotesBody::previewText(QString(), 1, suffix), QString());
  EXPECT_EQ(ReleaseNotesBody::previewText("甲\n\n乙", 3, suffix), "甲\n\n乙");
  EXPECT_EQ(ReleaseNotesBody::previewText("甲\n\n乙", 2, suffix),
            QStringLiteral("甲\n\n…\n") + suffix);
}

TEST(ReleaseNotesBodyView, BlockNotesRenderStyledAndPlainOnesAsOneText) {
  const QString notes = QStringLiteral(
      "# Velto 1.3.0\n\n## 新功能\n- **更快**的启动，冷启动缩短到 1~2 秒\n- 支持 `zip` "
      "导出诊断包\n\n"
      "## 修复\n| 问题 | 状态 |\n|---|---|\n| 托盘菜单闪烁 | 已修复 |\n\n详见 "
      "https://velto.cn/releases");
  for (const bool dark : {false, true}) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    ThemeManager::shared().updateTheme();
    ReleaseNotesBody view(notes, 260, dark);
    view.resize(420, 260);
    view.show();
    QApplication::processEvents();
    auto* rendered = view.findChild<ChatMarkdownView*>();
    ASSERT_NE(rendered, nullptr);
    EXPECT_TRUE(rendered->plainText().contains(QStringLiteral("托盘菜单闪烁")));
    EXPECT_FALSE(rendered->plainText().contains(QStringLiteral("## ")));
    const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
      QDir().mkpath(dir);
      QApplication::processEvents();
      EXPECT_TRUE(
          view.grab().save(QDir(dir).filePath(dark ? QStringLiteral("release-notes-dark.png")
                                                   : QStringLiteral("release-notes-light.png"))));
    }
  }
  ThemeManager::shared().setThemeMode(ThemeMode::light);
  ThemeManager::shared().updateTheme();
  ReleaseNotesBody plain(QStringLiteral("修复了 **两个** 问题"), 100, false);
  const auto* label = plain.findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("修复了 两个 问题"));
  EXPECT_EQ(plain.findChild<ChatMarkdownView*>(), nullptr);
}

}  // namespace
