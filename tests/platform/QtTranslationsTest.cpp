// Qt's own texts in Chinese: the save dialog's labels and buttons come from the translations
// installed beside Qt; without the file Qt's English stays and nothing breaks.
#include "platform/QtTranslations.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(QtTranslations, TheFileDialogsTextsComeInChinese) {
  ASSERT_TRUE(QtTranslations::install(*QCoreApplication::instance()));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), "文件名称(&N)：");
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "取消");
}

TEST(QtTranslations, AFolderWithoutThemLeavesQtInEnglish) {
  QTemporaryDir empty;
  EXPECT_FALSE(QtTranslations::install(*QCoreApplication::instance(), empty.path()));
}

}  // namespace
