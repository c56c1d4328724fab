// Renders every widget of the kit in light and dark into PNGs under <build>/gallery, so a
// person can look at them.
#include "FakeDesignHistory.h"
#include "support/TestEnvironment.h"
#include "ui/AccentPalette.h"
#include "ui/AppFont.h"
#include "ui/ChromeColumnBackground.h"
#include "ui/CursorOverlayView.h"
#include "ui/DesignTokens.h"
#include "ui/FlowLayoutPublic.h"
#include "ui/HistoryPickerCell.h"
#include "ui/HistoryPickerSheet.h"
#include "ui/Icons.h"
#include "ui/PelkoControlColors.h"
#include "ui/PelkoPillButton.h"
#include "ui/SemanticColors.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"
#include "ui/ThumbnailCache.h"
#include "ui/WindowTrafficLights.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

QString galleryFolder() {
  QString build = qEnvironmentVariable("VELTO_BUILD_DIR");
  if (build.isEmpty()) build = QDir::currentPath();
  return build + QStringLiteral("/gallery");
}

QLabel* caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(DesignTokens::captionFont());
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, ThemeManager::shared().currentTheme().textSecondary);
  label->setPalette(palette);
  return label;
}

// A sheet on the theme's background; the widgets under test go into its grid.
class Sheet : public QWidget {
 public:
  Sheet() : grid(new QGridLayout(this)) {
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(14);
    setAutoFillBackground(true);
  }
  QGridLayout* grid;
};

// Renders `widget` at twice the scale into <gallery>/<name>-<mode>.png.
void save(QWidget& widget, const QString& name, qreal scale = 2) {
  widget.ensurePolished();
  if (!widget.isVisible()) widget.adjustSize();
  QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(widget.palette().color(QPalette::Window));
  widget.render(&image);
  const QString mode =
      ThemeManager::shared().isDarkMode() ? QStringLiteral("dark") : QStringLiteral("light");
  ASSERT_TRUE(QDir().mkpath(galleryFolder()));
  const QString path =
      galleryFolder() + QLatin1Char('/') + name + QLatin1Char('-') + mode + QStringLiteral(".png");
  ASSERT_TRUE(image.save(path)) << path.toStdString();
}

class GalleryTest : public testing::TestWithParam<ThemeMode> {
 protected:
  void SetUp() override { ThemeManager::shared().setThemeMode(GetParam()); }
  bool isDark() const { return ThemeManager::shared().isDarkMode(); }
};

void hover(QWidget* widget) {
  QEnterEvent enter(QPointF(20, 9), QPointF(20, 9), QPointF(20, 9));
  QApplication::sendEvent(widget, &enter);
}

TEST_P(GalleryTest, WindowTrafficLights) {
  // An active main window: plain, hovered (all glyphs), close pressed; then in full screen.
  Sheet active;
  active.setObjectName(WindowTrafficLights::mainWindowName);
  const QStringList names{QStringLiteral("活动窗口"), QStringLiteral("悬停"),
                          QStringLiteral("按下关闭")};
  QList<WindowTrafficLights*> lights;
  for (int i = 0; i < names.size(); ++i) {
    active.grid->addWidget(caption(names.at(i), &active), i, 0);
    lights.append(new WindowTrafficLights(&active));
    active.grid->addWidget(lights.last(), i, 1);
  }
  active.show();
  QApplication::setActiveWindow(&active);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&active));
  hover(lights.at(1));
  hover(lights.at(2));
  QTest::mousePress(lights.at(2), Qt::LeftButton, {}, QPoint(8, 9));
  save(active, QStringLiteral("traffic-lights-active"), 4);
  QTest::mouseRelease(lights.at(2), Qt::LeftButton, {}, QPoint(60, 9));

  active.setWindowState(Qt::WindowFullScreen);
  ASSERT_TRUE(velto::test::waitUntil([&] { return lights.at(1)->isFullScreen(); }));
  save(*lights.at(1), QStringLiteral("traffic-lights-fullscreen"), 8);

  // An inactive window: grey without the pointer, coloured with glyphs under it.
  Sheet inactive;
  inactive.grid->addWidget(caption(QStringLiteral("非活动窗口"), &inactive), 0, 0);
  inactive.grid->addWidget(new WindowTrafficLights(&inactive), 0, 1);
  inactive.grid->addWidget(caption(QStringLiteral("非活动窗口 悬停"), &inactive), 1, 0);
  auto* hovered = new WindowTrafficLights(&inactive);
  inactive.grid->addWidget(hovered, 1, 1);
  hover(hovered);
  save(inactive, QStringLiteral("traffic-lights-inactive"), 4);
}

TEST_P(GalleryTest, PillButtons) {
  using Kind = PelkoPillButtonStyle::Kind;
  Sheet sheet;
  const struct {
    Kind kind;
    QString label;
  } kinds[] = {{Kind::primary, QStringLiteral("发送")},
               {Kind::ghost, QStringLiteral("取消")},
               {Kind::danger, QStringLiteral("删除会话")}};
  sheet.grid->addWidget(caption(QStringLiteral("可用"), &sheet), 0, 1);
  sheet.grid->addWidget(caption(QStringLiteral("禁用"), &sheet), 0, 2);
  sheet.grid->addWidget(caption(QStringLiteral("按下"), &sheet), 0, 3);
  int row = 1;
  for (const auto& k : kinds) {
    sheet.grid->addWidget(caption(QStringLiteral("kind %1").arg(int(k.kind)), &sheet), row, 0);
    sheet.grid->addWidget(new PelkoPillButton(k.label, k.kind, &sheet), row, 1);
    auto* disabled = new PelkoPillButton(k.label, k.kind, &sheet);
    disabled->setEnabled(false);
    sheet.grid->addWidget(disabled, row, 2);
    auto* pressed = new PelkoPillButton(k.label, k.kind, &sheet);
    sheet.grid->addWidget(pressed, row, 3);
    pressed->setDown(true);
    ++row;
  }
  save(sheet, QStringLiteral("pill-buttons"));
}

TEST_P(GalleryTest, SpinnersAndChromeColumns) {
  Sheet sheet;
  const QColor primary = ThemeManager::shared().currentTheme().primary;
  const QColor text = ThemeManager::shared().currentTheme().textSecondary;
  int column = 0;
  for (qreal size : {10.0, 16.0, 24.0, 40.0}) {
    sheet.grid->addWidget(caption(QStringLiteral("%1").arg(size), &sheet), 0, column);
    sheet.grid->addWidget(new SpinnerView(size, column % 2 ? text : primary, &sheet), 1, column,
                          Qt::AlignCenter);
    ++column;
  }
  auto* nav = new ChromeColumnBackground(ChromeColumnBackground::Level::nav, isDark(), &sheet);
  auto* list = new ChromeColumnBackground(ChromeColumnBackground::Level::list, isDark(), &sheet);
  for (ChromeColumnBackground* background : {nav, list}) {
    background->setFixedSize(120, 80);
    auto* layout = new QVBoxLayout(background);
    layout->addWidget(caption(
        background == nav ? QStringLiteral("导航栏") : QStringLiteral("列表栏"), background));
  }
  sheet.grid->addWidget(nav, 2, 0, 1, 2);
  sheet.grid->addWidget(list, 2, 2, 1, 2);
  save(sheet, QStringLiteral("spinners-columns"));
}

TEST_P(GalleryTest, FlowLayoutOfChips) {
  Sheet sheet;
  auto* area = new QWidget(&sheet);
  auto* flow = new FlowLayoutPublic(area, 8);
  for (const QString& label :
       {QStringLiteral("写周报"), QStringLiteral("整理会议纪要"), QStringLiteral("翻译"),
        QStringLiteral("生成 PPT"), QStringLiteral("分析表格数据"), QStringLiteral("润色"),
        QStringLiteral("做一张信息图"), QStringLiteral("查资料")})
    flow->addWidget(new PelkoPillButton(label, PelkoPillButtonStyle::Kind::ghost, area));
  area->setFixedSize(320, flow->heightForWidth(320));
  sheet.grid->addWidget(caption(QStringLiteral("宽 320"), &sheet), 0, 0);
  sheet.grid->addWidget(area, 1, 0);
  save(sheet, QStringLiteral("flow-layout"));
}

TEST_P(GalleryTest, IconsAndFonts) {
  Sheet sheet;
  const Theme& theme = ThemeManager::shared().currentTheme();
  QStringList names = Icons::symbolNames();
  names.sort();
  int index = 0;
  for (const QString& name : names) {
    auto* icon = new QLabel(&sheet);
    icon->setPixmap(Icons::pixmap(name, index % 3 ? theme.text : theme.primary, 20, 2));
    icon->setToolTip(name);
    sheet.grid->addWidget(icon, index / 10, index % 10, Qt::AlignCenter);
    ++index;
  }
  const int firstRow = int(names.size() + 9) / 10;
  const struct {
    const QFont& font;
    QString name;
  } fonts[] = {
      {DesignTokens::sheetTitleFont(), QStringLiteral("sheetTitle 20 半粗")},
      {DesignTokens::sectionTitleFont(), QStringLiteral("sectionTitle 16 半粗")},
      {DesignTokens::chatBodyFont(), QStringLiteral("chatBody 15 常规")},
      {DesignTokens::markdownStrongFont(), QStringLiteral("markdownStrong 15 半粗")},
      {DesignTokens::formTextFont(), QStringLiteral("formText 14 常规")},
      {DesignTokens::labelFont(), QStringLiteral("label 13 中等")},
      {DesignTokens::captionFont(), QStringLiteral("caption 11 中等")},
      {DesignTokens::microLabelFont(), QStringLiteral("microLabel 10 半粗")},
  };
  int row = firstRow;
  for (const auto& f : fonts) {
    auto* label = new QLabel(f.name + QStringLiteral("：你好，Velto 帮你写周报 123"), &sheet);
    label->setFont(f.font);
    sheet.grid->addWidget(label, row++, 0, 1, 10);
  }
  save(sheet, QStringLiteral("icons-fonts"));
}

// Swatches of a colour set, each with its name.
class Swatches : public QWidget {
 public:
  Swatches(QList<std::pair<QString, QColor>> colors, QWidget* parent)
      : QWidget(parent), colors_(std::move(colors)) {
    setFixedSize(4 * 150, int((colors_.size() + 3) / 4) * 34);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(DesignTokens::captionFont());
    for (qsizetype i = 0; i < colors_.size(); ++i) {
      const QRectF cell((i % 4) * 150, (i / 4) * 34, 146, 30);
      painter.setPen(ThemeManager::shared().currentTheme().border);
      painter.setBrush(colors_.at(i).second);
      painter.drawRoundedRect(QRectF(cell.topLeft(), QSizeF(30, 30)), 6, 6);
      painter.setPen(ThemeManager::shared().currentTheme().text);
      painter.drawText(cell.adjusted(36, 0, 0, 0), Qt::AlignVCenter, colors_.at(i).first);
    }
  }

 private:
  QList<std::pair<QString, QColor>> colors_;
};

TEST_P(GalleryTest, ColourSets) {
  const Theme& theme = ThemeManager::shared().currentTheme();
  const SemanticColors& semantic = SemanticColors::forDarkMode(isDark());
  const AccentPalette& accent = AccentPalette::forDarkMode(isDark());
  const PelkoControlColors& controls = PelkoControlColors::forDarkMode(isDark());
  Sheet sheet;
  const QList<std::pair<QString, QList<std::pair<QString, QColor>>>> sets{
      {QStringLiteral("Theme"),
       {{"primary", theme.primary},
        {"secondary", theme.secondary},
        {"background", theme.background},
        {"surfaceBackground", theme.surfaceBackground},
        {"text", theme.text},
        {"textSecondary", theme.textSecondary},
        {"accent", theme.accent},
        {"border", theme.border},
        {"bubbleInfo", theme.bubbleInfo.background},
        {"bubbleSuccess", theme.bubbleSuccess.background},
        {"bubbleWarning", theme.bubbleWarning.background},
        {"bubbleError", theme.bubbleError.background}}},
      {QStringLiteral("SemanticColors"),
       {{"userBubble", semantic.userBubbleBackground},
        {"aiBubble", semantic.aiBubbleBackground},
        {"bubbleTool", semantic.bubbleToolBackground},
        {"surface", semantic.surfaceBackground},
        {"statusText", semantic.statusTextColor},
        {"timelineLine", semantic.timelineLineColor},
        {"textSecondary", semantic.textSecondary},
        {"feishuBlue", semantic.feishuBlue}}},
      {QStringLiteral("AccentPalette"),
       {{"coral", accent.coral},
        {"amber", accent.amber},
        {"blue", accent.blue},
        {"violet", accent.violet},
        {"teal", accent.teal},
        {"coralSoft", accent.coralSoft},
        {"amberSoft", accent.amberSoft},
        {"blueSoft", accent.blueSoft},
        {"violetSoft", accent.violetSoft},
        {"tealSoft", accent.tealSoft}}},
      {QStringLiteral("PelkoControlColors"),
       {{"sunken", controls.sunken},
        {"raised", controls.raised},
        {"knob", controls.knob},
        {"chip", controls.chip},
        {"outline", controls.outline},
        {"hairline", controls.hairline}}},
  };
  int row = 0;
  for (const auto& set : sets) {
    sheet.grid->addWidget(caption(set.first, &sheet), row++, 0);
    sheet.grid->addWidget(new Swatches(set.second, &sheet), row++, 0);
  }
  // The toast bubbles as they read.
  const QList<std::pair<QString, BubbleThemeColor>> bubbles{
      {QStringLiteral("已复制"), theme.bubbleInfo},
      {QStringLiteral("已创建项目"), theme.bubbleSuccess},
      {QStringLiteral("网络不稳定"), theme.bubbleWarning},
      {QStringLiteral("网络错误：连接超时"), theme.bubbleError}};
  auto* strip = new QWidget(&sheet);
  auto* stripLayout = new QHBoxLayout(strip);
  for (const auto& bubble : bubbles) {
    auto* label = new QLabel(bubble.first, strip);
    label->setFont(DesignTokens::labelFont());
    label->setContentsMargins(12, 6, 12, 6);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    QColor background = bubble.second.background;
    // Translucent bubbles sit on the window's background.
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, bubble.second.text);
    label->setPalette(palette);
    stripLayout->addWidget(label);
  }
  sheet.grid->addWidget(strip, row, 0);
  save(sheet, QStringLiteral("colour-sets"));
}

TEST_P(GalleryTest, CursorOverlay) {
  QImage picture(240, 160, QImage::Format_RGB32);
  QPainter painter(&picture);
  QLinearGradient gradient(0, 0, 240, 160);
  gradient.setColorAt(0, QColor(0xFF7E6B));
  gradient.setColorAt(1, QColor(0x0084FF));
  painter.fillRect(picture.rect(), gradient);
  painter.end();
  // Each overlay follows the pointer of its window, so brush and eraser get a window each.
  for (bool eraser : {false, true}) {
    Sheet sheet;
    auto* canvas = new QLabel(&sheet);
    canvas->setPixmap(QPixmap::fromImage(picture));
    canvas->setFixedSize(240, 160);
    sheet.grid->addWidget(canvas, 0, 0);
    auto* overlay = new CursorOverlayView(canvas);
    overlay->setGeometry(canvas->rect());
    overlay->setImageRect(QRectF(canvas->rect()));
    overlay->setBrushSize(40);
    overlay->setIsEraser(eraser);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // Qt drops a move to where the pointer already is, so it goes somewhere else first.
    QTest::mouseMove(&sheet, QPoint(1, 1));
    QTest::mouseMove(&sheet, canvas->mapTo(&sheet, QPoint(120, 80)));
    ASSERT_TRUE(velto::test::waitUntil([&] { return overlay->mousePoint() == QPointF(120, 80); }));
    save(sheet,
         eraser ? QStringLiteral("cursor-overlay-eraser") : QStringLiteral("cursor-overlay-brush"));
  }
}

TEST_P(GalleryTest, HistoryPicker) {
  // Two cached pictures (one hovered), one whose address is refused, one still loading.
  QTemporaryDir folder;
  ThumbnailCache cache(folder.path());
  QNetworkAccessManager session;
  velto::test::FakeDesignHistory history;
  const QList<std::pair<QString, QColor>> pictures{
      {QStringLiteral("https://gallery.invalid/a.png"), QColor(0xFF7E6B)},
      {QStringLiteral("https://gallery.invalid/b.png"), QColor(0x0084FF)}};
  for (const auto& [address, colour] : pictures) {
    QImage picture(320, 200, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 320, 200);
    gradient.setColorAt(0, colour);
    gradient.setColorAt(1, colour.darker(160));
    painter.fillRect(picture.rect(), gradient);
    painter.end();
    cache.insertMemoryImage(ThumbnailCache::key(QUrl(address)), picture);
  }
  history.items = {
      {QStringLiteral("1"), QStringLiteral("海报生成"), pictures[0].first, std::nullopt,
       std::nullopt},
      {QStringLiteral("2"), QStringLiteral("商品主图换背景，名字很长很长很长"), pictures[1].first,
       std::nullopt, std::nullopt},
      {QStringLiteral("3"), QStringLiteral("线稿上色"), QStringLiteral("file:///refused.png"),
       std::nullopt, std::nullopt},
      {QStringLiteral("4"), QStringLiteral("加载中"), QStringLiteral("https://h/x.png"),
       std::nullopt, QStringLiteral("http://[unparsed")}};
  HistoryPickerSheet sheet(history, {}, cache, session);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  hover(sheet.cells().at(1));
  ASSERT_TRUE(velto::test::waitUntil([&] { return sheet.cells().at(1)->hoverProgress() == 1; }));
  save(sheet, QStringLiteral("history-picker"));

  velto::test::FakeDesignHistory empty;
  HistoryPickerSheet emptySheet(empty, {}, cache, session);
  emptySheet.show();
  save(emptySheet, QStringLiteral("history-picker-empty"));
}

INSTANTIATE_TEST_SUITE_P(Themes, GalleryTest, testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const testing::TestParamInfo<ThemeMode>& info) {
                           return std::string(info.param == ThemeMode::dark ? "dark" : "light");
                         });

}  // namespace
