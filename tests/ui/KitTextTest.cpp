// The kit's type scale, labels, symbols and sheet, offscreen.
#include "support/TestEnvironment.h"
#include "ui/AppFont.h"
#include "ui/KitButton.h"
#include "ui/KitSheet.h"
#include "ui/KitText.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TEST(KitTextTest, EachStyleHasItsSizeAndWeightInBothScales) {
  struct Case {
    KitTextStyle style;
    QFont::Weight weight;
    qreal desktop;
    qreal roomy;
    QFont::Weight drawn;
  };
  const Case cases[] = {
      {KitTextStyle::body, QFont::Normal, 13, 14, QFont::Normal},
      {KitTextStyle::callout, QFont::Medium, 12, 13, QFont::Medium},
      {KitTextStyle::subheadline, QFont::DemiBold, 11, 12, QFont::DemiBold},
      {KitTextStyle::footnote, QFont::Normal, 10, 11, QFont::Normal},
      {KitTextStyle::headline, QFont::Normal, 13, 14, QFont::DemiBold},
      {KitTextStyle::headline, QFont::Bold, 13, 14, QFont::Bold},
      {KitTextStyle::title3, QFont::DemiBold, 15, 17, QFont::DemiBold},
      {KitTextStyle::caption2, QFont::Medium, 9, 10, QFont::Medium},
      {KitTextStyle::largeTitle, QFont::Normal, 26, 26, QFont::Normal},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kitFont(c.style, c.weight), appFont(c.desktop, c.drawn)) << int(c.style);
    EXPECT_EQ(kitFont(c.style, c.weight, KitTextScale::roomy), appFont(c.roomy, c.drawn))
        << int(c.style);
  }
}

// A button that draws nothing of its own, as the views' cards and rows do.
class BareButton : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;

 protected:
  void paintEvent(QPaintEvent*) override {}
};

TEST(KitTextTest, ALabelDrawsInItsColourAlsoInsideAButtonAndShowsMarkupAsText) {
  const QColor colour(200, 30, 40);
  BareButton card;
  auto* layout = new QHBoxLayout(&card);
  QLabel* label = kitLabel(QStringLiteral("<b>一行</b>"), KitTextStyle::callout, colour, &card);
  QLabel* later = kitLabel(QStringLiteral("后来"), KitTextStyle::footnote, QColor(), &card, true);
  layout->addWidget(label);
  layout->addWidget(later);
  kitSetTextColour(later, colour);

  for (QLabel* each : {label, later})
    EXPECT_EQ(each->palette().color(each->foregroundRole()), colour);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->font(), kitFont(KitTextStyle::callout));
  EXPECT_FALSE(label->wordWrap());
  EXPECT_TRUE(later->wordWrap());
}

TEST(KitTextTest, ASymbolFillsItsBoxAndALineIsOnePixel) {
  QWidget parent;
  QLabel* symbol = kitSymbol(QStringLiteral("clock"), Qt::black, 12, &parent, 14);
  EXPECT_EQ(symbol->size(), QSize(14, 14));
  EXPECT_EQ(symbol->pixmap().deviceIndependentSize().toSize(), QSize(12, 12));
  kitSetSymbol(symbol, QStringLiteral("tray"), Qt::black, 20);
  EXPECT_EQ(symbol->size(), QSize(20, 20));

  QWidget* across = kitDivider([] { return QColor(Qt::red); }, Qt::Horizontal, &parent);
  QWidget* down = kitDivider([] { return QColor(Qt::red); }, Qt::Vertical, &parent);
  across->resize(across->width(), 1);
  EXPECT_EQ(across->maximumHeight(), 1);
  EXPECT_EQ(down->maximumWidth(), 1);
  across->resize(30, 1);
  QImage drawn(across->size(), QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::transparent);
  across->render(&drawn);
  EXPECT_EQ(drawn.pixelColor(15, 0), QColor(Qt::red));
}

TEST(KitSheetTest, TheSheetIsModalKeepsItsWidthAndCancelRejects) {
  const Theme& theme = ThemeManager::shared().currentTheme();
  KitSheet sheet(QStringLiteral("修改备注名"), {.width = 420}, nullptr);
  QVBoxLayout* body = sheet.addScrollingBody(120);
  for (int i = 0; i < 30; ++i)
    body->addWidget(kitLabel(QStringLiteral("一行"), KitTextStyle::body, {}, body->parentWidget()));
  sheet.addHeader(sheet.column(), &sheet, theme, QStringLiteral("修改备注名"),
                  {QStringLiteral("说明")});
  KitButton* save = sheet.addButtons(QStringLiteral("保存"), QStringLiteral("取消"));
  sheet.show();

  EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet.windowTitle(), QStringLiteral("修改备注名"));
  EXPECT_EQ(sheet.width(), 420);
  auto* scroll = sheet.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // The body fits itself once its rows are laid out: tall rows stop at the sheet's limit.
  EXPECT_TRUE(waitUntil([&] { return scroll->height() == 120; })) << scroll->height();
  EXPECT_EQ(scroll->width(), 420 - 44);
  EXPECT_EQ(save->text(), QStringLiteral("保存"));

  KitButton* cancel = nullptr;
  for (KitButton* button : sheet.findChildren<KitButton*>())
    if (button->text() == QStringLiteral("取消")) cancel = button;
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  EXPECT_EQ(sheet.result(), QDialog::Rejected);
  EXPECT_FALSE(sheet.isVisible());
}

TEST(KitSheetTest, TheFrameSetsModalityResizingAndTheWindowsKind) {
  KitSheet free(QString(),
                {.width = 680,
                 .height = 560,
                 .resizable = true,
                 .least = QSize(0, 0),
                 .modality = Qt::ApplicationModal},
                nullptr);
  EXPECT_EQ(free.windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(free.size(), QSize(680, 560));
  EXPECT_EQ(free.minimumSize(), QSize(0, 0));
  EXPECT_EQ(free.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

  KitSheet tall(QString(), {.width = 540, .resizesInHeight = true, .padding = 0}, nullptr);
  tall.column()->addWidget(new QWidget(&tall));
  tall.show();
  EXPECT_EQ(tall.minimumWidth(), 540);
  EXPECT_EQ(tall.maximumWidth(), 540);
  EXPECT_EQ(tall.maximumHeight(), QWIDGETSIZE_MAX);

  KitSheet bare(QString(),
                {.windowFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint},
                nullptr);
  EXPECT_EQ(bare.windowModality(), Qt::WindowModal);
  EXPECT_FALSE(bare.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(bare.windowFlags() & Qt::WindowTitleHint);
}

}  // namespace
