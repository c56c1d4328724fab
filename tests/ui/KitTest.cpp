// The kit's controls and its style for stock widgets, offscreen: where pop-ups open, how the
// confirmation answers, which theme roles the buttons draw with, and what the style gives
// scroll bars and fields.
#include "TestImages.h"
#include "support/OutsideMarkup.h"
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitMenu.h"
#include "ui/KitPopover.h"
#include "ui/KitStyle.h"
#include "ui/KitSymbolButton.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

const ThemeMode kThemes[] = {ThemeMode::light, ThemeMode::dark};

// A window with one small anchor button at `anchorAt`.
struct AnchorWindow {
  explicit AnchorWindow(QPoint anchorAt) {
    window.resize(480, 360);
    anchor = new KitButton(QStringLiteral("更多"), KitButton::Kind::secondary, &window);
    anchor->move(anchorAt);
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  QRect anchorRect() const { return QRect(anchor->pos(), anchor->size()); }
  QWidget window;
  KitButton* anchor;
};

TEST(KitPlacementTest, PopoverAndMenuOpenInsideTheWindowAndFlipUpNearTheBottom) {
  const struct {
    const char* name;
    QPoint anchorAt;
    bool above;
  } cases[] = {
      {"top left", {20, 20}, false},
      {"top right edge", {430, 20}, false},
      {"bottom edge", {20, 320}, true},
      {"bottom right corner", {430, 320}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnchorWindow host(c.anchorAt);

    KitPopover popover(host.anchor);
    auto* content = new QLabel(QStringLiteral("一段比较长的说明文字\n第二行\n第三行\n第四行"));
    content->setFixedSize(220, 140);
    popover.setContent(content);
    popover.open();
    ASSERT_TRUE(popover.isOpen());
    const QRect panel = popover.panelGeometry();
    EXPECT_TRUE(host.window.rect().contains(panel)) << panel.x() << "," << panel.y();
    EXPECT_EQ(popover.opensUpward(), c.above);
    if (c.above)
      EXPECT_LT(panel.bottom(), host.anchorRect().top());
    else
      EXPECT_GT(panel.top(), host.anchorRect().bottom());

    KitMenu menu(&host.window);
    for (const char* item : {"重命名", "复制链接", "移到项目", "导出", "归档", "删除"})
      menu.addAction(QString::fromUtf8(item));
    menu.popupAt(host.anchor);
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
    const QRect windowOnScreen(host.window.mapToGlobal(QPoint(0, 0)), host.window.size());
    EXPECT_TRUE(windowOnScreen.contains(menu.geometry()))
        << menu.geometry().x() << "," << menu.geometry().y();
    EXPECT_EQ(menu.opensUpward(), c.above);
    const QRect anchorOnScreen(host.anchor->mapToGlobal(QPoint(0, 0)), host.anchor->size());
    if (c.above)
      EXPECT_LT(menu.geometry().bottom(), anchorOnScreen.top());
    else
      EXPECT_GT(menu.geometry().top(), anchorOnScreen.bottom());
    menu.hide();
  }
}

TEST(KitPopoverTest, EscapeAndAClickOutsideCloseIt) {
  AnchorWindow host({20, 20});
  auto* other = new QLineEdit(&host.window);
  other->setGeometry(20, 300, 200, 32);
  other->show();
  KitPopover popover(host.anchor);
  auto* field = new QLineEdit;
  popover.setContent(field);
  int closed = 0;
  QObject::connect(&popover, &KitPopover::closed, [&] { ++closed; });

  popover.open();
  EXPECT_TRUE(field->hasFocus());
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(popover.isOpen());
  EXPECT_EQ(closed, 1);

  popover.open();
  QTest::mouseClick(field, Qt::LeftButton);
  EXPECT_TRUE(popover.isOpen()) << "a click inside keeps it open";
  QTest::mouseClick(other, Qt::LeftButton);
  EXPECT_FALSE(popover.isOpen());
  EXPECT_EQ(closed, 2);
}

TEST(KitConfirmSheetTest, FocusStartsOnCancelAndTheCompletionRunsOnceWithTheAnswer) {
  enum class Answer { escape, clickCancel, tabThenReturn, clickConfirm };
  const struct {
    Answer answer;
    bool confirmed;
  } cases[] = {{Answer::escape, false},
               {Answer::clickCancel, false},
               {Answer::tabThenReturn, true},
               {Answer::clickConfirm, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.answer));
    AnchorWindow host({20, 20});
    QList<bool> answers;
    QPointer<KitConfirmSheet> sheet =
        KitConfirmSheet::ask(host.anchor,
                             {QStringLiteral("删除这个会话？"), QStringLiteral("删除后无法恢复。"),
                              QStringLiteral("删除"), QStringLiteral("取消"), true},
                             [&](bool confirmed) { answers.append(confirmed); });
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), sheet->cancelButton());
    EXPECT_TRUE(answers.isEmpty()) << "no answer before the user gives one";
    EXPECT_EQ(sheet->geometry(), host.window.rect());
    EXPECT_EQ(sheet->confirmButton()->kind(), KitButton::Kind::destructive);

    switch (c.answer) {
      case Answer::escape:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        break;
      case Answer::clickCancel:
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        break;
      case Answer::tabThenReturn:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), sheet->confirmButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        break;
      case Answer::clickConfirm:
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        break;
    }
    ASSERT_EQ(answers, QList<bool>{c.confirmed});
    // A second answer before the sheet is gone changes nothing.
    if (sheet) sheet->confirm();
    if (sheet) sheet->cancel();
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull(); }));
    EXPECT_EQ(answers, QList<bool>{c.confirmed});
  }
}

TEST(KitConfirmSheetTest, ALongMessageWrapsInACardTallEnoughForAllOfIt) {
  AnchorWindow host({20, 20});
  const QString message = QString(6, QChar(0x5BC6)) + QStringLiteral("。\n\n") +
                          QString(160, QChar(0x6743)) + QStringLiteral("。");
  QPointer<KitConfirmSheet> sheet = KitConfirmSheet::ask(
      host.anchor,
      {QStringLiteral("确认？"), message, QStringLiteral("好"), QStringLiteral("取消")},
      [](bool) {});
  const QLabel* shown = nullptr;
  for (const QLabel* label : sheet->findChildren<QLabel*>())
    if (label->text() == message) shown = label;
  ASSERT_NE(shown, nullptr);
  EXPECT_GE(shown->height(), shown->heightForWidth(shown->width()));
  EXPECT_GT(shown->height(), 4 * shown->fontMetrics().lineSpacing());
  sheet->cancel();
}

TEST(KitButtonTest, EachKindDrawsWithItsThemeRolesInBothThemes) {
  using Kind = KitButton::Kind;
  const auto fillOf = [](Kind kind, const Theme& t) -> QColor {
    switch (kind) {
      case Kind::primary:
        return t.primary;
      case Kind::destructive:
        return t.destructive;
      case Kind::secondary:
        return t.surfaceBackground;
      case Kind::text:
      case Kind::icon:
        return Qt::transparent;
    }
    return {};
  };
  const auto textOf = [](Kind kind, const Theme& t) -> QColor {
    switch (kind) {
      case Kind::primary:
      case Kind::destructive:
        return Qt::white;
      case Kind::secondary:
        return t.text;
      case Kind::text:
        return t.primary;
      case Kind::icon:
        return t.textSecondary;
    }
    return {};
  };
  for (const ThemeMode mode : kThemes) {
    ThemeManager::shared().setThemeMode(mode);
    const Theme& theme = ThemeManager::shared().currentTheme();
    for (const Kind kind :
         {Kind::primary, Kind::secondary, Kind::text, Kind::icon, Kind::destructive}) {
      SCOPED_TRACE(testing::Message() << "theme " << int(mode) << " kind " << int(kind));
      std::unique_ptr<KitButton> button(
          kind == Kind::icon
              ? KitButton::iconButton(QStringLiteral("xmark"), QStringLiteral("关闭"))
              : new KitButton(QStringLiteral("保存"), kind));
      const KitButton::Look look = button->currentLook();
      EXPECT_EQ(look.fill, fillOf(kind, theme));
      EXPECT_EQ(look.text, textOf(kind, theme));
      EXPECT_EQ(look.stroke, kind == Kind::secondary ? theme.border : QColor(Qt::transparent));

      // The drawn fill, just inside the left end of the shape, is the role's colour.
      button->resize(button->sizeHint());
      QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
      const QColor drawn = image.pixelColor(5, button->height() / 2);
      if (fillOf(kind, theme).alpha())
        EXPECT_TRUE(nearlyEqual(drawn, fillOf(kind, theme))) << drawn.name().toStdString();
      else
        EXPECT_EQ(drawn.alpha(), 0);
    }
  }
  ThemeManager::shared().setThemeMode(ThemeMode::light);
}

TEST(KitStyleTest, LabelsShowPlainTextUnlessTheyAskForRichText) {
  ThemeManager::shared().setThemeMode(ThemeMode::light);
  QWidget window;
  auto* outside = new QLabel(OutsideMarkup::sample(), &window);
  auto* built = new QLabel(&window);
  built->setTextFormat(Qt::RichText);
  built->setText(QStringLiteral("<b>%1</b>").arg(OutsideMarkup::sample().toHtmlEscaped()));
  window.show();
  EXPECT_EQ(outside->textFormat(), Qt::PlainText);
  EXPECT_EQ(built->textFormat(), Qt::RichText) << "markup the app builds from escaped parts";

  // The confirmation quotes outside names in its title and its question.
  AnchorWindow host({20, 20});
  QPointer<KitConfirmSheet> sheet =
      KitConfirmSheet::ask(host.anchor,
                           {OutsideMarkup::sample(), OutsideMarkup::sample(), QStringLiteral("好"),
                            QStringLiteral("取消")},
                           [](bool) {});
  int shown = 0;
  EXPECT_EQ(OutsideMarkup::richLabels(*sheet, &shown), QStringList());
  EXPECT_EQ(shown, 2);
  sheet->cancel();
}

TEST(KitStyleTest, TheApplicationStyleDrawsFromTheThemeAndScrollBarsHaveNoArrowButtons) {
  for (const ThemeMode mode : kThemes) {
    ThemeManager::shared().setThemeMode(mode);
    const auto* style = qobject_cast<KitStyle*>(QApplication::style());
    ASSERT_NE(style, nullptr) << "the theme manager installs the kit style";
    EXPECT_EQ(&style->theme(), &ThemeManager::shared().currentTheme());

    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
      QScrollBar bar(orientation);
      bar.setRange(0, 1000);
      bar.setPageStep(100);
      bar.resize(orientation == Qt::Vertical ? QSize(10, 300) : QSize(300, 10));
      QStyleOptionSlider option;
      option.initFrom(&bar);
      option.orientation = orientation;
      option.minimum = bar.minimum();
      option.maximum = bar.maximum();
      option.pageStep = bar.pageStep();
      option.sliderPosition = 500;
      for (const QStyle::SubControl arrow :
           {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
        EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, arrow, &bar).isEmpty());
      const QRect slider =
          style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
      EXPECT_TRUE(bar.rect().contains(slider));
      EXPECT_EQ(
          style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, &bar),
          bar.rect());
      EXPECT_EQ(style->pixelMetric(QStyle::PM_ScrollBarExtent, &option, &bar), 10);
    }

    // A stock line edit with focus shows the ring in the accent colour at its edge; without
    // focus, the hairline in the border colour.
    QWidget window;
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(10, 10, 200, 32);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto edgeColour = [&] {
      QImage image(edit->size(), QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      edit->render(&image);
      return image.pixelColor(1, edit->height() / 2);
    };
    edit->clearFocus();
    EXPECT_FALSE(nearlyEqual(edgeColour(), ThemeManager::shared().currentTheme().accent, 24));
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_TRUE(nearlyEqual(edgeColour(), ThemeManager::shared().currentTheme().accent, 24))
        << edgeColour().name().toStdString();
  }
  ThemeManager::shared().setThemeMode(ThemeMode::light);
}

TEST(KitSymbolButtonTest, ACentredButtonKeepsItsWidthAndALeadingOneSpansItsRow) {
  QWidget column;
  auto* layout = new QVBoxLayout(&column);
  auto* centred = new KitSymbolButton(&column);
  centred->setLook({.symbol = QStringLiteral("folder"), .symbolSize = 13, .minWidth = 28});
  auto* leading = new KitSymbolButton(&column);
  leading->setText(QStringLiteral("我的专家"));
  leading->setLook({.symbol = QStringLiteral("chevron.left"), .padX = 8, .leading = true});
  auto* close =
      KitSymbolButton::closeButton(18, 9, QStringLiteral("收起"), [](KitSymbolButton::Look& look) {
        look.face = Qt::red;
        look.colour = Qt::blue;
      });
  layout->addWidget(centred);
  layout->addWidget(leading);
  layout->addWidget(close);
  column.resize(300, 200);
  column.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(centred->width(), 28);
  EXPECT_GT(leading->width(), 200);
  EXPECT_EQ(close->size(), QSize(18, 18));
  EXPECT_EQ(close->accessibleName(), QStringLiteral("收起"));
  // The disc's colour comes from the look source at paint time: the centre is the cross, the
  // edge of the disc its face.
  const QImage image = close->grab().toImage();
  EXPECT_EQ(image.pixelColor(9, 2).red(), 255);
  EXPECT_NE(image.pixelColor(0, 0), QColor(Qt::red));
}

}  // namespace
