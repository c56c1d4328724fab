// A page's alert and confirm are asked with the kit's sheet over the window.
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "web/WebDialogs.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Answers the sheet that `ask` opens over `window` with `press`; a stock message box (no sheet)
// is closed instead, so the question ends either way.
int askAndAnswer(QWidget& window, const QStringList& buttons,
                 const std::function<void(KitConfirmSheet&)>& press) {
  QTimer::singleShot(0, &window, [&window, press] {
    if (auto* sheet = window.findChild<KitConfirmSheet*>()) {
      press(*sheet);
    } else if (QWidget* modal = QApplication::activeModalWidget()) {
      modal->close();
    }
  });
  DesktopWebDialogs dialogs;
  return dialogs.ask(&window, QStringLiteral("网页提示"), QStringLiteral("确定要离开吗？"),
                     buttons);
}

TEST(WebDialogsTest, APagesAlertAndConfirmAreTheKitsSheet) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  const QStringList okCancel{QStringLiteral("确定"), QStringLiteral("取消")};
  EXPECT_EQ(askAndAnswer(window, okCancel, [](KitConfirmSheet& sheet) { sheet.confirm(); }), 0);
  EXPECT_EQ(askAndAnswer(window, okCancel, [](KitConfirmSheet& sheet) { sheet.cancel(); }), 1);
  const QStringList ok{QStringLiteral("确定")};
  EXPECT_EQ(askAndAnswer(window, ok,
                         [](KitConfirmSheet& sheet) {
                           EXPECT_FALSE(sheet.cancelButton()->isVisible());
                           EXPECT_EQ(sheet.confirmButton()->text(), QStringLiteral("确定"));
                           sheet.confirm();
                         }),
            0);
  EXPECT_EQ(askAndAnswer(window, ok, [](KitConfirmSheet& sheet) { sheet.cancel(); }), -1);
}

}  // namespace
