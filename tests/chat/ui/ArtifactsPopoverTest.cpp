// The outputs card: time labels and kind colours, the rows and what a click opens, the header
// while loading, the scrolling list with its peek and fade, the card's request when shown, and
// renders in both themes (PNGs under <build>/gallery).
#include "chat/sessions/ArtifactService.h"
#include "chat/ui/ArtifactCountBadge.h"
#include "chat/ui/ArtifactKindColors.h"
#include "chat/ui/ArtifactRow.h"
#include "chat/ui/ArtifactTimeLabel.h"
#include "chat/ui/ArtifactsPopover.h"
#include "chat/ui/ArtifactsPopoverBody.h"
#include "support/ClientRig.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// 2026-06-15 12:00 on the computer's clock.
const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0));

ArtifactItem item(qint64 id, const QString& kind, const QString& title = {},
                  std::optional<QDateTime> createdAt = std::nullopt) {
  return {id,     kind,     title, QStringLiteral("https://docs.example.com/o/%1").arg(id),
          "tool", createdAt};
}

ArtifactItems someItems(int count) {
  static const char* const kinds[] = {"doc", "sheet", "base", "minutes", "image", "video", "zip"};
  ArtifactItems items;
  for (int i = 0; i < count; ++i) {
    const QString kind = QString::fromLatin1(kinds[i % 7]);
    items.append(item(i + 1, kind,
                      i % 3 == 1 ? QString() : QStringLiteral("第 %1 季度经营分析").arg(i + 1),
                      kNow.addSecs(-3600 * 9 * i)));
  }
  return items;
}

TEST(ArtifactTimeLabel, TodayYesterdayOrTheDay) {
  struct Case {
    std::optional<QDateTime> at;
    const char* label;
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {QDateTime(QDate(2026, 6, 15), QTime(8, 5)), "08:05"},
      {QDateTime(QDate(2026, 6, 15), QTime(0, 0)), "00:00"},
      {QDateTime(QDate(2026, 6, 14), QTime(23, 59)), "昨天"},
      {QDateTime(QDate(2026, 6, 13), QTime(23, 59)), "6月13日"},
      {QDateTime(QDate(2024, 3, 1), QTime(10, 0)), "3月1日"},
      {QDateTime(QDate(2026, 6, 16), QTime(9, 0)), "6月16日"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ArtifactTimeLabel::text(c.at, kNow), QString::fromUtf8(c.label)) << c.label;
}

TEST(ArtifactKindColors, SheetGreenAndTheAccentsInEachTheme) {
  struct Case {
    const char* kind;
    bool dark;
    QRgb colour;
    QRgb tint;
  };
  const Case cases[] = {
      {"sheet", false, 0x2E7D32, 0xE8F5E9},   {"sheet", true, 0x6FBF73, 0x1B3320},
      {"base", false, 0x9C88DC, 0xECE6F8},    {"base", true, 0xB0A2E6, 0x2A2440},
      {"image", false, 0xFF7E6B, 0xFFE8E3},   {"image", true, 0xFF9484, 0x3A2320},
      {"minutes", false, 0xF4B740, 0xFCEFCC}, {"minutes", true, 0xF6C766, 0x37301A},
      {"video", false, 0x0084FF, 0xDCEEFB},   {"doc", true, 0x3B9EFF, 0x16303F},
      {"other", false, 0x0084FF, 0xDCEEFB},
  };
  for (const Case& c : cases) {
    const ArtifactKindColors colours = ArtifactKindColors::forKind(c.kind, c.dark);
    EXPECT_EQ(colours.colour.rgb() & 0xFFFFFF, c.colour) << c.kind << c.dark;
    EXPECT_EQ(colours.tint.rgb() & 0xFFFFFF, c.tint) << c.kind << c.dark;
  }
}

TEST(ArtifactsPopoverBodyFade, ThinsOutOverTheLastRows) {
  // Six rows of 44: 30 points lie below the visible five rows and peek at rest.
  EXPECT_DOUBLE_EQ(ArtifactsPopoverBody::fadeOpacity(6, 44, 0), 1.0);
  EXPECT_NEAR(ArtifactsPopoverBody::fadeOpacity(6, 44, -22), 8.0 / 22, 1e-9);
  EXPECT_DOUBLE_EQ(ArtifactsPopoverBody::fadeOpacity(6, 44, -30), 0.0);
  EXPECT_DOUBLE_EQ(ArtifactsPopoverBody::fadeOpacity(5, 44, 0), 0.0);
}

class ArtifactsViewTest : public testing::Test {
 protected:
  void TearDown() override { ThemeManager::shared().setThemeMode(ThemeMode::light); }

  std::unique_ptr<ArtifactsPopoverBody> makeBody(const ArtifactItems& items) {
    auto body = std::make_unique<ArtifactsPopoverBody>(
        ThemeManager::shared(), [this](const QUrl& url) { opened.append(url); },
        [] { return kNow; });
    body->setItems(items);
    body->adjustSize();
    return body;
  }

  QList<QUrl> opened;
};

TEST_F(ArtifactsViewTest, RowsShowTitleKindAndTimeAndOpenOnlyWebAddresses) {
  ArtifactItem sheet = item(1, "sheet", {}, QDateTime(QDate(2026, 6, 15), QTime(10, 20)));
  ArtifactItem local = item(2, "doc", "本地文件");
  local.url = "file:///etc/passwd";
  ArtifactItem broken = item(3, "video", "坏地址");
  broken.url = "not an address";
  const auto body = makeBody({sheet, local, broken});
  const QList<ArtifactRow*> rows = body->rows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows.at(0)->item().displayTitle(), "未命名表格");
  EXPECT_EQ(rows.at(0)->detailText(), "表格 · 10:20");
  EXPECT_EQ(rows.at(1)->detailText(), "文档");
  EXPECT_EQ(rows.at(0)->toolTip(), sheet.url);

  for (ArtifactRow* row : rows) row->click();
  EXPECT_EQ(opened, QList<QUrl>{QUrl(sheet.url)});

  const QList<QAction*> menu = rows.at(2)->menuActions();
  ASSERT_EQ(menu.size(), 2);
  EXPECT_EQ(menu.at(0)->text(), "打开");
  EXPECT_EQ(menu.at(1)->text(), "复制链接");
  menu.at(0)->trigger();
  EXPECT_EQ(opened.size(), 1);
  menu.at(1)->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "not an address");
}

TEST_F(ArtifactsViewTest, HeaderShowsTheSpinnerWhileLoadingElseTheCloseButton) {
  const auto body = makeBody(someItems(12));
  EXPECT_EQ(body->countBadge()->count(), 12);
  EXPECT_FALSE(body->showsCloseButton());  // no close action
  int closes = 0;
  body->setOnClose([&closes] { ++closes; });
  EXPECT_TRUE(body->showsCloseButton());
  EXPECT_FALSE(body->showsSpinner());
  body->setLoading(true);
  EXPECT_TRUE(body->showsSpinner());
  EXPECT_FALSE(body->showsCloseButton());
  body->setLoading(false);
  ASSERT_TRUE(body->showsCloseButton());
  auto* close = body->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_TRUE(close);
  EXPECT_EQ(close->toolTip(), "收起");
  close->click();
  EXPECT_EQ(closes, 1);

  const auto empty = makeBody({});
  EXPECT_EQ(empty->emptyStateTexts(), (QStringList{"还没有产出", "建成的文档、表格会出现在这里"}));
  empty->setLoading(true);
  EXPECT_EQ(empty->emptyStateTexts(), QStringList{"正在读取…"});
}

TEST_F(ArtifactsViewTest, FiveRowsStandSixScrollWithAPeekAndAFade) {
  const auto five = makeBody(someItems(5));
  EXPECT_EQ(five->rows().size(), 5);
  EXPECT_FALSE(five->scrollArea());
  EXPECT_EQ(five->currentFadeOpacity(), 0);

  const auto six = makeBody(someItems(6));
  six->show();
  ASSERT_TRUE(six->scrollArea());
  const qreal rowHeight = six->rowHeight();
  EXPECT_EQ(rowHeight, six->rows().first()->sizeHint().height());
  EXPECT_EQ(six->scrollArea()->height(), int(ArtifactsPopoverBody::visibleRowCap * rowHeight +
                                             ArtifactsPopoverBody::peekHeight));
  EXPECT_GT(six->currentFadeOpacity(), 0);
  QScrollBar* bar = six->scrollArea()->verticalScrollBar();
  bar->setValue(bar->maximum());
  EXPECT_EQ(six->currentFadeOpacity(), 0);
  EXPECT_DOUBLE_EQ(six->currentFadeOpacity(),
                   ArtifactsPopoverBody::fadeOpacity(6, rowHeight, -bar->maximum()));
}

class ArtifactsPopoverTest : public ArtifactsViewTest, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    service = std::make_unique<ArtifactService>(*client, session);
  }
  qsizetype requests() const { return fake.requests().size(); }

  QNetworkAccessManager session;
  std::unique_ptr<ArtifactService> service;
};

QString galleryFolder() {
  QString build = qEnvironmentVariable("VELTO_BUILD_DIR");
  if (build.isEmpty()) build = QDir::currentPath();
  return build + QStringLiteral("/gallery");
}

TEST_F(ArtifactsPopoverTest, ShowingAsksOnlyWhenTheSessionsListIsNotLoaded) {
  QJsonArray elements;
  for (int i = 1; i <= 3; ++i)
    elements.append(QJsonObject{{"id", i}, {"url", QStringLiteral("https://o/%1").arg(i)}});
  fake.on("GET", "/api/native/sessions/A/artifacts?limit=50", FakeReply::json(elements));

  ArtifactsPopover first("A", *service, ThemeManager::shared(), {});
  first.show();
  ASSERT_TRUE(waitUntil([&] { return first.body()->rows().size() == 3; }));
  EXPECT_EQ(requests(), 1);
  EXPECT_FALSE(first.body()->showsSpinner());

  ArtifactsPopover again("A", *service, ThemeManager::shared(), {});
  again.show();
  EXPECT_FALSE(service->isLoading());
  EXPECT_EQ(again.body()->rows().size(), 3);
  EXPECT_EQ(requests(), 1);
}

// Renders the card of seven outputs over its shadows, the second row hovered, in light and
// dark: the corners stay clear, the surface fills the card, the hovered row's arrow takes its
// kind's colour, and the themes differ.
TEST_F(ArtifactsPopoverTest, RendersInBothThemes) {
  QJsonArray elements;
  for (const ArtifactItem& output : someItems(7)) {
    elements.append(QJsonObject{{"id", output.id},
                                {"kind", output.kind},
                                {"title", output.title},
                                {"url", output.url},
                                {"created_at", output.createdAt->toUTC().toString(Qt::ISODate)}});
  }
  fake.on("GET", "/api/native/sessions/A/artifacts?limit=50", FakeReply::json(elements));
  service->load(QStringLiteral("A"));
  ASSERT_TRUE(waitUntil([&] { return service->items().size() == 7 && !service->isLoading(); }));

  QList<QImage> renders;
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    const QString name = mode == ThemeMode::dark ? "dark" : "light";
    SCOPED_TRACE(name.toStdString());
    ThemeManager::shared().setThemeMode(mode);
    ArtifactsPopover popover(
        "A", *service, ThemeManager::shared(),
        {.onClose = [] {}, .openURL = [](const QUrl&) {}, .now = [] { return kNow; }});
    popover.show();
    ArtifactRow* hovered = popover.body()->rows().at(1);
    QEnterEvent enter(QPointF(20, 9), QPointF(20, 9), QPointF(20, 9));
    QApplication::sendEvent(hovered, &enter);
    ASSERT_TRUE(waitUntil([&] { return hovered->hoverProgress() >= 1; }));

    const qreal scale = 2;
    QImage image(popover.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    popover.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    renders.append(image);
    ASSERT_TRUE(QDir().mkpath(galleryFolder()));
    ASSERT_TRUE(image.save(galleryFolder() + "/artifacts-popover-" + name + ".png"));

    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    const QRect card = popover.body()->geometry();
    const QColor surface = ThemeManager::shared().currentTheme().surfaceBackground;
    const QColor middle = image.pixelColor(card.center().x() * 2, (card.bottom() - 3) * 2);
    EXPECT_NEAR(middle.red(), surface.red(), 24);
    EXPECT_NEAR(middle.blue(), surface.blue(), 24);

    const QColor green = ArtifactKindColors::forKind("sheet", mode == ThemeMode::dark).colour;
    const QRect arrow(hovered->mapTo(&popover, QPoint(hovered->width() - 22, 0)),
                      QSize(16, hovered->height()));
    bool arrowDrawn = false;
    for (int y = arrow.top() * 2; y < arrow.bottom() * 2 && !arrowDrawn; ++y)
      for (int x = arrow.left() * 2; x < arrow.right() * 2 && !arrowDrawn; ++x) {
        const QColor pixel = image.pixelColor(x, y);
        arrowDrawn = std::abs(pixel.red() - green.red()) < 30 &&
                     std::abs(pixel.green() - green.green()) < 30 &&
                     std::abs(pixel.blue() - green.blue()) < 30;
      }
    EXPECT_TRUE(arrowDrawn);

    // The sixth row peeks out under the fifth, and the fade lays the surface over it: its text
    // stands out from the surface far less than the text of a row above.
    const ArtifactsPopoverBody& body = *popover.body();
    const QRect scroll(body.scrollArea()->mapTo(&popover, QPoint(0, 0)), body.scrollArea()->size());
    const auto strongestInk = [&](int top, int bottom) {
      int strongest = 0;
      for (int y = top * 2; y < bottom * 2; ++y)
        for (int x = (scroll.left() + 40) * 2; x < (scroll.left() + 200) * 2; ++x) {
          const QColor pixel = image.pixelColor(x, y);
          strongest = std::max({strongest, std::abs(pixel.red() - surface.red()),
                                std::abs(pixel.green() - surface.green()),
                                std::abs(pixel.blue() - surface.blue())});
        }
      return strongest;
    };
    const int peekTop = scroll.bottom() - ArtifactsPopoverBody::peekHeight;
    const int rowInk = strongestInk(scroll.top() + 4, scroll.top() + int(body.rowHeight()) - 4);
    const int peekInk = strongestInk(peekTop + 4, scroll.bottom());
    EXPECT_GT(peekInk, 0) << "the sixth row peeks out";
    EXPECT_LT(peekInk, rowInk / 2) << "the fade covers the peeking row";
  }
  EXPECT_NE(renders.at(0), renders.at(1));
}

}  // namespace
