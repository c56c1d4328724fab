#include "ComputerUseTestBed.h"

#include "agent/computer-use/ComputerUseAuthView.h"
#include "agent/computer-use/ComputerUseGrants.h"
#include "agent/computer-use/ComputerUseServices.h"
#include "support/TestEnvironment.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

namespace {

class ComputerUseAuthViewTest : public ComputerUseTestBed {
 protected:
  ComputerUseAuthViewTest() {
    writeEntry("velto-notes", "Name=Velto Notes\nExec=velto-notes\n");
    writeEntry("velto-calc", "Name=Calculator\nName[zh_CN]=计算器\nExec=velto-calc\n");
    writeEntry("velto-term", "Name=Terminal\nExec=velto-term\nCategories=TerminalEmulator;\n");
    view = std::unique_ptr<ComputerUseAuthView>(services_->makeGrantsView());
    view->setAttribute(Qt::WA_DeleteOnClose, false);
  }
  void openView() {
    QSignalSpy loaded(view.get(), &ComputerUseAuthView::loaded);
    view->show();
    EXPECT_TRUE(view->isLoading());
    ASSERT_TRUE(loaded.wait(5000));
  }
  QListWidget* list() const { return view->findChild<QListWidget*>(); }
  QStringList rows() const {
    QStringList texts;
    for (int i = 0; i < list()->count(); ++i)
      texts.append(list()->item(i)->text() +
                   (list()->item(i)->checkState() == Qt::Checked ? " ✓" : ""));
    return texts;
  }
  QPushButton* button(const QString& text) const {
    for (QPushButton* b : view->findChildren<QPushButton*>())
      if (b->text() == text) return b;
    return nullptr;
  }
  std::unique_ptr<ComputerUseAuthView> view;
};

TEST_F(ComputerUseAuthViewTest, ListsTheApplicationsAndTogglesTheirGrants) {
  openView();
  // In the Chinese collation's order.
  EXPECT_EQ(rows(), (QStringList{"计算器", "Terminal", "Velto Notes"}));
  EXPECT_EQ(view->countText(), "未授权任何应用（AI 不能操控）");

  list()->item(2)->setCheckState(Qt::Checked);
  EXPECT_EQ(services_->grants().entries(), (QSet<QString>{"velto-notes", "Velto Notes"}));
  EXPECT_EQ(view->countText(), "1 个应用已授权");
  list()->item(2)->setCheckState(Qt::Unchecked);
  EXPECT_TRUE(services_->grants().entries().isEmpty());

  button("全部允许")->click();
  EXPECT_EQ(rows(), (QStringList{"计算器 ✓", "Terminal", "Velto Notes ✓"}));
  EXPECT_EQ(view->countText(), "2 个应用已授权");
  button("清除全部")->click();
  EXPECT_EQ(rows(), (QStringList{"计算器", "Terminal", "Velto Notes"}));

  QSignalSpy closing(view.get(), &ComputerUseAuthView::closeRequested);
  button("关闭")->click();
  EXPECT_EQ(closing.size(), 1);
}

TEST_F(ComputerUseAuthViewTest, SearchMatchesNamesOnlyAndGrantAllCoversHiddenRows) {
  openView();
  view->setSearchText(QStringLiteral("NOTES"));
  EXPECT_EQ(rows(), QStringList{"Velto Notes"});
  view->setSearchText(QStringLiteral("velto-calc"));
  EXPECT_TRUE(rows().isEmpty());
  button("全部允许")->click();
  EXPECT_TRUE(services_->grants().isGranted("计算器", "velto-calc"));
  view->setSearchText(QString());
  EXPECT_EQ(list()->count(), 3);
}

TEST_F(ComputerUseAuthViewTest, GrantsOfApplicationsNoLongerInstalledCountNone) {
  services_->grants().setGranted({.id = "gone-app", .name = "Gone"}, true);
  openView();
  EXPECT_EQ(view->countText(), "0 个应用已授权");
  // Reopening reads the folders again.
  writeEntry("velto-new", "Name=Velto New\nExec=velto-new\n");
  view->hide();
  openView();
  EXPECT_EQ(list()->count(), 4);
}

}  // namespace
