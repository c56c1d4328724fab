#include "FakeDesignHistory.h"
#include "TestImages.h"
#include "support/FakeService.h"
#include "support/TestEnvironment.h"
#include "ui/DesignTokens.h"
#include "ui/HistoryPickerCell.h"
#include "ui/HistoryPickerSheet.h"
#include "ui/HistoryPickerThumb.h"
#include "ui/ThemeManager.h"
#include "ui/ThumbnailCache.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using ThumbPhase = HistoryPickerThumb::Phase;

namespace {

DesignHistoryItem historyItem(const QString& id, const QString& outputUrl,
                              std::optional<QString> thumbnailUrl = std::nullopt) {
  return {id, QStringLiteral("海报生成"), outputUrl, std::nullopt, thumbnailUrl};
}

QStringList historyIds(const QList<DesignHistoryItem>& items) {
  QStringList result;
  for (const DesignHistoryItem& i : items) result.append(i.id);
  return result;
}

}  // namespace

TEST(HistoryPickerSheet, ShowsOnlyImageResults) {
  const QList<DesignHistoryItem> history = {
      historyItem("video", "https://h/a.MP4"),        historyItem("audio", "https://h/b.flac"),
      historyItem("signed", "https://h/c.mp4?sig=1"), historyItem("image", "https://h/d.png"),
      historyItem("song", "https://h/e.m4a"),
  };
  EXPECT_EQ(historyIds(HistoryPickerSheet::imageItems(history)),
            (QStringList{QStringLiteral("signed"), QStringLiteral("image")}));
}

TEST(HistoryPickerSheet, FitsThreeColumnsIntoItsWidth) {
  EXPECT_EQ(HistoryPickerSheet::columnCount(580), 3);
  EXPECT_EQ(HistoryPickerSheet::columnCount(200), 1);
  EXPECT_EQ(HistoryPickerSheet::columnCount(900), 5);
}

class HistoryPicker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.start());
    ASSERT_TRUE(folder.isValid());
    cache = std::make_unique<ThumbnailCache>(folder.path());
  }

  QString address(const QString& path) const { return fake.baseURL() + path; }

  FakeService fake;
  QTemporaryDir folder;
  std::unique_ptr<ThumbnailCache> cache;
  QNetworkAccessManager session;
  FakeDesignHistory history;
};

TEST_F(HistoryPicker, LoadsTheHistoryOnlyWhenItIsEmpty) {
  {
    HistoryPickerSheet sheet(history, {}, *cache, session);
    sheet.show();
    EXPECT_EQ(history.loads, 1);
    EXPECT_TRUE(sheet.isShowingEmptyState());
    history.publish({historyItem("video", "https://h/a.mov")});
    EXPECT_TRUE(sheet.isShowingEmptyState());
  }
  history.publish({historyItem("one", address(QStringLiteral("/one.png")))});
  HistoryPickerSheet again(history, {}, *cache, session);
  again.show();
  EXPECT_EQ(history.loads, 1);
  EXPECT_FALSE(again.isShowingEmptyState());
  EXPECT_EQ(again.cells().size(), 1);
}

TEST_F(HistoryPicker, ChoosingACellPassesTheFullResultAndCloses) {
  history.items = {historyItem("one", address(QStringLiteral("/full.png")),
                               address(QStringLiteral("/small.png"))),
                   historyItem("two", address(QStringLiteral("/two.png")), QString())};
  QStringList chosen;
  HistoryPickerSheet sheet(
      history, [&](const QString& url) { chosen.append(url); }, *cache, session);
  sheet.show();
  ASSERT_EQ(sheet.cells().size(), 2);
  EXPECT_EQ(sheet.cells()[0]->thumb()->url(), QUrl(address(QStringLiteral("/small.png"))));
  EXPECT_EQ(sheet.cells()[1]->thumb()->url(), QUrl(address(QStringLiteral("/two.png"))));
  sheet.cells()[0]->click();
  EXPECT_EQ(chosen, QStringList{address(QStringLiteral("/full.png"))});
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(HistoryPicker, HoveringACellMarksIt) {
  history.items = {historyItem("one", address(QStringLiteral("/one.png")))};
  HistoryPickerSheet sheet(history, {}, *cache, session);
  sheet.show();
  HistoryPickerCell* cell = sheet.cells()[0];
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(cell, &enter);
  EXPECT_TRUE(cell->isHovered());
  EXPECT_TRUE(waitUntil([&] { return cell->hoverProgress() == 1; }));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(cell, &leave);
  EXPECT_FALSE(cell->isHovered());
  EXPECT_TRUE(waitUntil([&] { return cell->hoverProgress() == 0; }));
}

TEST_F(HistoryPicker, ThumbnailCornersAreRoundedSmoothly) {
  const QUrl url(QStringLiteral("https://h/red.png"));
  const QSize size(160, HistoryPickerCell::cellHeight);
  cache->insertMemoryImage(ThumbnailCache::key(url),
                           filledImage(size.width(), size.height(), Qt::red));
  QWidget grid;
  auto* cell = new HistoryPickerCell(historyItem("one", url.toString()), *cache, session, &grid);
  cell->setGeometry(QRect(QPoint(0, 0), size));
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  const QImage shot = cell->grab().toImage();
  ASSERT_EQ(cell->thumb()->phase(), ThumbPhase::success);
  EXPECT_EQ(shot.pixelColor(0, 0).rgb(), grid.palette().color(QPalette::Window).rgb());
  EXPECT_EQ(shot.pixelColor(20, 20).rgb(), QColor(Qt::red).rgb());
  // Along the arc the picture blends into the background rather than stepping.
  int blended = 0;
  for (int y = 0; y < HistoryPickerCell::cornerRadius; ++y)
    for (int x = 0; x < HistoryPickerCell::cornerRadius; ++x)
      if (const int green = shot.pixelColor(x, y).green(); green > 20 && green < 200) ++blended;
  EXPECT_GE(blended, 3);
}

TEST_F(HistoryPicker, ThumbnailComesFromTheNetworkOnceThenFromTheCache) {
  const QByteArray png = encodedImage(filledImage(6, 4, Qt::red), "png");
  fake.on("GET", QStringLiteral("/t.png"), FakeReply::raw(200, png, "image/png"));
  const QUrl url(address(QStringLiteral("/t.png")));
  {
    HistoryPickerThumb thumb(*cache, session);
    thumb.setUrl(url);
    thumb.load();
    ASSERT_TRUE(waitUntil([&] { return thumb.phase() == ThumbPhase::success; }));
    EXPECT_EQ(thumb.image().size(), QSize(6, 4));
  }
  cache->waitForPendingWrites();
  ThumbnailCache nextLaunch(folder.path());
  HistoryPickerThumb thumb(nextLaunch, session);
  thumb.setUrl(url);
  thumb.load();
  EXPECT_EQ(thumb.phase(), ThumbPhase::success);
  EXPECT_EQ(fake.requests().size(), 1);
}

TEST_F(HistoryPicker, AnErrorPageOrAnotherSchemeShowsThePlaceholder) {
  fake.on("GET", QStringLiteral("/broken.png"),
          FakeReply::raw(500, "<html>error</html>", "text/html"));
  HistoryPickerThumb thumb(*cache, session);
  thumb.setUrl(QUrl(address(QStringLiteral("/broken.png"))));
  thumb.load();
  EXPECT_TRUE(waitUntil([&] { return thumb.phase() == ThumbPhase::failure; }));

  HistoryPickerThumb local(*cache, session);
  local.setUrl(QUrl(QStringLiteral("file:///etc/hostname")));
  local.load();
  EXPECT_EQ(local.phase(), ThumbPhase::failure);
  EXPECT_EQ(fake.requests().size(), 1);

  // Neither failure leaves a file in the cache folder.
  cache->waitForPendingWrites();
  EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST_F(HistoryPicker, APlaceholderDrawsInTheFaintestLabelColour) {
  HistoryPickerThumb thumb(*cache, session);
  thumb.resize(100, 100);
  thumb.setUrl(QUrl(QStringLiteral("file:///etc/hostname")));
  thumb.load();
  ASSERT_EQ(thumb.phase(), ThumbPhase::failure);
  const QImage shot = thumb.grab().toImage();
  QColor darkest = Qt::white;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (shot.pixelColor(x, y).lightness() < darkest.lightness()) darkest = shot.pixelColor(x, y);
  const ThemeManager& theme = ThemeManager::shared();
  const QColor expected = composited(theme.currentTheme().surfaceBackground,
                                     DesignTokens::quaternaryLabel(theme.isDarkMode()));
  EXPECT_TRUE(nearlyEqual(darkest, expected, 3))
      << darkest.name().toStdString() << " for " << expected.name().toStdString();
}

TEST_F(HistoryPicker, AReplyForAnEarlierAddressIsDropped) {
  const QByteArray red = encodedImage(filledImage(4, 4, Qt::red), "png");
  const QByteArray blue = encodedImage(filledImage(8, 8, Qt::blue), "png");
  fake.on("GET", QStringLiteral("/slow.png"),
          FakeReply::raw(200, red, "image/png").withDelay(std::chrono::milliseconds(300)));
  fake.on("GET", QStringLiteral("/fast.png"), FakeReply::raw(200, blue, "image/png"));
  // A spy ends with the test, so a reply that finishes later counts nowhere.
  const QSignalSpy finishedReplies(&session, &QNetworkAccessManager::finished);
  HistoryPickerThumb thumb(*cache, session);
  thumb.setUrl(QUrl(address(QStringLiteral("/slow.png"))));
  thumb.load();
  thumb.setUrl(QUrl(address(QStringLiteral("/fast.png"))));
  ASSERT_TRUE(waitUntil([&] { return finishedReplies.size() == 2; }));
  EXPECT_EQ(thumb.phase(), ThumbPhase::success);
  EXPECT_EQ(thumb.image().size(), QSize(8, 8));
  EXPECT_FALSE(cache->memoryImage(ThumbnailCache::key(QUrl(address(QStringLiteral("/slow.png"))))));
}

TEST_F(HistoryPicker, AnAddressThatDoesNotParseKeepsTheSpinner) {
  const std::optional<QUrl> url = HistoryPickerCell::thumbnailAddress(
      historyItem("x", QStringLiteral("https://h/a.png"), QStringLiteral("http://[bad")));
  EXPECT_FALSE(url);
  HistoryPickerThumb thumb(*cache, session);
  thumb.setUrl(url);
  thumb.load();
  EXPECT_EQ(thumb.phase(), ThumbPhase::empty);
}
