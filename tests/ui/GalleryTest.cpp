// Renders every widget of the kit in light and dark into PNGs under <build>/gallery, so a
// person can look at them, and checks that each widget takes room, draws something on the
// theme's background and follows the theme where its colours do.
#include "FakeDesignHistory.h"
#include "TestImages.h"
#include "support/ContrastRatio.h"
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
#include "ui/KitButton.h"
#include "ui/KitChip.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitMenu.h"
#include "ui/KitPopover.h"
#include "ui/KitSymbolButton.h"
#include "ui/KitTextField.h"
#include "ui/PelkoControlColors.h"
#include "ui/PelkoPillButton.h"
#include "ui/SemanticColors.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"
#include "ui/ThumbnailCache.h"
#include "ui/WindowTrafficLights.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// <build>/gallery; empty where this user may not write there (a build another user made, which
// this one only reads), and then no picture is kept.
QString galleryFolder() {
  QString build = qEnvironmentVariable("VELTO_BUILD_DIR");
  if (build.isEmpty()) build = QDir::currentPath();
  const QString gallery = build + QStringLiteral("/gallery");
  return QFileInfo(QFileInfo::exists(gallery) ? gallery : build).isWritable() ? gallery
                                                                                : QString();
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
  ASSERT_FALSE(image.isNull());
  const QString folder = galleryFolder();
  if (folder.isEmpty()) return;
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString path =
      folder + QLatin1Char('/') + name + QLatin1Char('-') + mode + QStringLiteral(".png");
  ASSERT_TRUE(image.save(path)) << path.toStdString();
}

// Renders the window `window` with its open pop-ups (menus, tooltips: windows of their own)
// laid where they stand, into <gallery>/<name>-<mode>.png and, when VELTO_SCREENSHOT_DIR is
// set, into that folder for the documentation.
void saveWithPopups(QWidget& window, const QString& name, const QList<QWidget*>& popups) {
  const qreal scale = 2;
  QImage image(window.size() * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(window.palette().color(QPalette::Window));
  window.render(&image);
  {
    QPainter painter(&image);
    for (QWidget* popup : popups)
      popup->render(&painter, popup->mapToGlobal(QPoint()) - window.mapToGlobal(QPoint()));
  }
  const QString mode =
      ThemeManager::shared().isDarkMode() ? QStringLiteral("dark") : QStringLiteral("light");
  ASSERT_FALSE(image.isNull());
  QStringList folders;
  if (const QString gallery = galleryFolder(); !gallery.isEmpty()) folders.append(gallery);
  if (const QString docs = qEnvironmentVariable("VELTO_SCREENSHOT_DIR"); !docs.isEmpty())
    folders.append(docs);
  for (const QString& folder : folders) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QLatin1Char('/') + name + QLatin1Char('-') + mode + ".png";
    ASSERT_TRUE(image.save(path)) << path.toStdString();
  }
}

// `widget` at its own size, rendered alone at 1x onto a transparent image: only what it draws.
QImage renderAlone(QWidget& widget) {
  widget.ensurePolished();
  widget.adjustSize();
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// How many pixels of `drawn`, laid on `background`, show something other than the background.
qsizetype visiblePixels(const QImage& drawn, const QColor& background) {
  QImage laid(drawn.size(), QImage::Format_ARGB32_Premultiplied);
  laid.fill(background);
  QPainter(&laid).drawImage(0, 0, drawn);
  qsizetype visible = 0;
  for (int y = 0; y < laid.height(); ++y)
    for (int x = 0; x < laid.width(); ++x) visible += laid.pixel(x, y) != background.rgba();
  return visible;
}

// The colour of the most opaque pixel of `drawn`, without its opacity.
QColor mostOpaqueColour(const QImage& drawn) {
  QColor strongest(Qt::transparent);
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x)
      if (const QColor pixel = drawn.pixelColor(x, y); pixel.alpha() > strongest.alpha())
        strongest = pixel;
  strongest.setAlpha(255);
  return strongest;
}

// How far a drawn colour may be from its token in each channel: a rounding step.
constexpr int kRoundingStep = 8;

// `colour` laid over the opaque `background`.
QColor over(const QColor& colour, const QColor& background) {
  const qreal a = colour.alphaF();
  return QColor::fromRgbF(colour.redF() * a + background.redF() * (1 - a),
                          colour.greenF() * a + background.greenF() * (1 - a),
                          colour.blueF() * a + background.blueF() * (1 - a));
}

class GalleryTest : public testing::TestWithParam<ThemeMode> {
 protected:
  void SetUp() override { ThemeManager::shared().setThemeMode(GetParam()); }
  bool isDark() const { return ThemeManager::shared().isDarkMode(); }
  ThemeMode otherMode() const {
    return GetParam() == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark;
  }

  // Builds a widget of the kit with `make` under this test's theme and then the other one, and
  // checks it under each: it takes room, draws something on the theme's background, and when
  // the colours it draws with (`colours`, read under each theme) differ between the themes, so
  // do its renders. Returns the two renders, this test's theme first.
  template <typename W>
  std::pair<QImage, QImage> expectDrawsInBothThemes(
      const QString& name, const std::function<std::unique_ptr<W>()>& make,
      const std::function<QList<QColor>(const W&)>& colours) {
    SCOPED_TRACE(name.toStdString());
    QList<QImage> renders;
    QList<QList<QColor>> used;
    for (const ThemeMode mode : {GetParam(), otherMode()}) {
      ThemeManager::shared().setThemeMode(mode);
      const std::unique_ptr<W> widget = make();
      renders.append(renderAlone(*widget));
      EXPECT_FALSE(widget->size().isEmpty());
      EXPECT_GT(visiblePixels(renders.last(), ThemeManager::shared().currentTheme().background), 0);
      used.append(colours(*widget));
    }
    ThemeManager::shared().setThemeMode(GetParam());
    if (used[0] != used[1]) {
      EXPECT_TRUE(renders[0] != renders[1]) << "the same render in both themes";
    }
    return {renders[0], renders[1]};
  }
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
  ASSERT_TRUE(waitUntil([&] { return lights.at(1)->isFullScreen(); }));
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
  enum class State { enabled, disabled, pressed };
  const struct {
    Kind kind;
    QString label;
  } kinds[] = {{Kind::primary, QStringLiteral("发送")},
               {Kind::ghost, QStringLiteral("取消")},
               {Kind::danger, QStringLiteral("删除会话")}};
  const State states[] = {State::enabled, State::disabled, State::pressed};
  const auto makePill = [](Kind kind, const QString& label, State state) {
    auto pill = std::make_unique<PelkoPillButton>(label, kind);
    pill->setEnabled(state != State::disabled);
    pill->setDown(state == State::pressed);
    return pill;
  };

  Sheet sheet;
  sheet.grid->addWidget(caption(QStringLiteral("可用"), &sheet), 0, 1);
  sheet.grid->addWidget(caption(QStringLiteral("禁用"), &sheet), 0, 2);
  sheet.grid->addWidget(caption(QStringLiteral("按下"), &sheet), 0, 3);
  int row = 1;
  for (const auto& k : kinds) {
    sheet.grid->addWidget(caption(QStringLiteral("kind %1").arg(int(k.kind)), &sheet), row, 0);
    for (int column = 1; column <= 3; ++column)
      sheet.grid->addWidget(makePill(k.kind, k.label, states[column - 1]).release(), row, column);
    ++row;
  }
  save(sheet, QStringLiteral("pill-buttons"));

  for (const auto& k : kinds) {
    for (const State state : states) {
      const auto pill = makePill(k.kind, k.label, state);
      // A capsule, wider than tall, with room for its label.
      const QSize hint = pill->sizeHint();
      EXPECT_GT(hint.width(), hint.height()) << k.label.toStdString();
      EXPECT_GE(hint.width(), QFontMetrics(PelkoPillButtonStyle::font()).horizontalAdvance(k.label))
          << k.label.toStdString();
      expectDrawsInBothThemes<PelkoPillButton>(
          QStringLiteral("%1 state %2").arg(k.label).arg(int(state)),
          [&] { return makePill(k.kind, k.label, state); },
          [](const PelkoPillButton& button) {
            const PelkoPillButtonStyle::Look look = button.currentLook();
            return QList<QColor>{look.fill.value_or(QColor()), look.stroke.value_or(QColor()),
                                 look.text};
          });
    }
  }
}

TEST_P(GalleryTest, SpinnersAndChromeColumns) {
  using Level = ChromeColumnBackground::Level;
  const qreal sizes[] = {10.0, 16.0, 24.0, 40.0};
  // Spinners alternate between the theme's primary and secondary text colour.
  const auto spinnerColour = [](int index) {
    const Theme& theme = ThemeManager::shared().currentTheme();
    return index % 2 ? theme.textSecondary : theme.primary;
  };
  const auto makeSpinner = [&](int index) {
    return std::make_unique<SpinnerView>(sizes[index], spinnerColour(index));
  };
  const auto makeColumn = [](Level level) {
    auto column =
        std::make_unique<ChromeColumnBackground>(level, ThemeManager::shared().isDarkMode());
    column->setFixedSize(120, 80);
    auto* layout = new QVBoxLayout(column.get());
    layout->addWidget(caption(
        level == Level::nav ? QStringLiteral("导航栏") : QStringLiteral("列表栏"), column.get()));
    return column;
  };

  Sheet sheet;
  for (int index = 0; index < int(std::size(sizes)); ++index) {
    sheet.grid->addWidget(caption(QStringLiteral("%1").arg(sizes[index]), &sheet), 0, index);
    sheet.grid->addWidget(makeSpinner(index).release(), 1, index, Qt::AlignCenter);
  }
  sheet.grid->addWidget(makeColumn(Level::nav).release(), 2, 0, 1, 2);
  sheet.grid->addWidget(makeColumn(Level::list).release(), 2, 2, 1, 2);
  save(sheet, QStringLiteral("spinners-columns"));

  for (int index = 0; index < int(std::size(sizes)); ++index) {
    // The spinner's square holds its ring, and the ring is drawn in the spinner's colour.
    const QSize hint = makeSpinner(index)->sizeHint();
    EXPECT_EQ(hint.width(), hint.height());
    EXPECT_GE(hint.width(), sizes[index]);
    const QImage own =
        expectDrawsInBothThemes<SpinnerView>(
            QStringLiteral("spinner %1").arg(sizes[index]), [&] { return makeSpinner(index); },
            [](const SpinnerView& spinner) { return QList<QColor>{spinner.color()}; })
            .first;
    EXPECT_TRUE(nearlyEqual(mostOpaqueColour(own), spinnerColour(index), kRoundingStep))
        << sizes[index];
  }
  for (const Level level : {Level::nav, Level::list}) {
    const QImage own =
        expectDrawsInBothThemes<ChromeColumnBackground>(
            QStringLiteral("column %1").arg(int(level)), [&] { return makeColumn(level); },
            [](const ChromeColumnBackground& column) {
              return QList<QColor>{ChromeColumnBackground::color(column.level(), column.isDark())};
            })
            .first;
    // The column fills its whole rectangle, corners included, under its caption.
    const QColor fill = ChromeColumnBackground::color(level, isDark());
    for (const QPoint corner : {QPoint(0, 0), QPoint(119, 0), QPoint(0, 79), QPoint(119, 79)})
      EXPECT_EQ(own.pixelColor(corner), fill) << int(level);
  }
}

TEST_P(GalleryTest, FlowLayoutOfChips) {
  const QStringList labels{QStringLiteral("写周报"),       QStringLiteral("整理会议纪要"),
                           QStringLiteral("翻译"),         QStringLiteral("生成 PPT"),
                           QStringLiteral("分析表格数据"), QStringLiteral("润色"),
                           QStringLiteral("做一张信息图"), QStringLiteral("查资料")};
  const int width = 320;
  const auto makeChips = [&] {
    auto area = std::make_unique<QWidget>();
    auto* flow = new FlowLayoutPublic(area.get(), 8);
    for (const QString& label : labels)
      flow->addWidget(new PelkoPillButton(label, PelkoPillButtonStyle::Kind::ghost, area.get()));
    area->setFixedSize(width, flow->heightForWidth(width));
    return area;
  };

  Sheet sheet;
  sheet.grid->addWidget(caption(QStringLiteral("宽 320"), &sheet), 0, 0);
  sheet.grid->addWidget(makeChips().release(), 1, 0);
  save(sheet, QStringLiteral("flow-layout"));

  // The chips wrap into rows inside the width, in reading order, none over another.
  const auto area = makeChips();
  renderAlone(*area);
  const QList<PelkoPillButton*> chips = area->findChildren<PelkoPillButton*>();
  ASSERT_EQ(chips.size(), labels.size());
  EXPECT_GT(area->height(), chips[0]->height());
  for (qsizetype i = 0; i < chips.size(); ++i) {
    const QRect chip = chips[i]->geometry();
    EXPECT_EQ(chip.size(), chips[i]->sizeHint()) << i;
    EXPECT_TRUE(area->rect().contains(chip)) << i;
    if (i == 0) continue;
    const QRect before = chips[i - 1]->geometry();
    EXPECT_TRUE(chip.top() == before.top() ? chip.left() > before.right()
                                           : chip.top() > before.bottom())
        << i;
  }
  expectDrawsInBothThemes<QWidget>(QStringLiteral("chips"), makeChips, [](const QWidget& chipArea) {
    const auto look = chipArea.findChild<PelkoPillButton*>()->currentLook();
    return QList<QColor>{look.stroke.value_or(QColor()), look.text};
  });
}

TEST_P(GalleryTest, IconsAndFonts) {
  QStringList names = Icons::symbolNames();
  names.sort();
  // Every third icon in the primary colour, the others in the text colour.
  const auto iconColour = [](int index) {
    const Theme& theme = ThemeManager::shared().currentTheme();
    return index % 3 ? theme.text : theme.primary;
  };
  const auto makeIcon = [&](int index) {
    auto icon = std::make_unique<QLabel>();
    icon->setPixmap(Icons::pixmap(names[index], iconColour(index), 20, 2));
    icon->setToolTip(names[index]);
    return icon;
  };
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
  const auto makeSample = [&](int index) {
    auto label = std::make_unique<QLabel>(fonts[index].name +
                                          QStringLiteral("：你好，Velto 帮你写周报 123"));
    label->setFont(fonts[index].font);
    return label;
  };

  Sheet sheet;
  for (int index = 0; index < names.size(); ++index)
    sheet.grid->addWidget(makeIcon(index).release(), index / 10, index % 10, Qt::AlignCenter);
  const int firstRow = int(names.size() + 9) / 10;
  for (int index = 0; index < int(std::size(fonts)); ++index)
    sheet.grid->addWidget(makeSample(index).release(), firstRow + index, 0, 1, 10);
  save(sheet, QStringLiteral("icons-fonts"));

  for (int index = 0; index < names.size(); ++index) {
    // Each icon is the 20-point square asked for and drawn in its colour.
    EXPECT_EQ(makeIcon(index)->sizeHint(), QSize(20, 20)) << names[index].toStdString();
    const QImage own = expectDrawsInBothThemes<QLabel>(
                           names[index], [&] { return makeIcon(index); },
                           [&](const QLabel&) { return QList<QColor>{iconColour(index)}; })
                           .first;
    EXPECT_TRUE(nearlyEqual(mostOpaqueColour(own), iconColour(index), kRoundingStep))
        << names[index].toStdString();
  }
  // Larger fonts come first: no sample is taller than the one above it, and each is at least
  // as tall as a line of its font.
  int previousHeight = std::numeric_limits<int>::max();
  for (int index = 0; index < int(std::size(fonts)); ++index) {
    const QSize hint = makeSample(index)->sizeHint();
    EXPECT_GE(hint.height(), QFontMetrics(fonts[index].font).height())
        << fonts[index].name.toStdString();
    EXPECT_LE(hint.height(), previousHeight) << fonts[index].name.toStdString();
    previousHeight = hint.height();
    expectDrawsInBothThemes<QLabel>(
        fonts[index].name, [&] { return makeSample(index); },
        [](const QLabel& label) {
          return QList<QColor>{label.palette().color(QPalette::WindowText)};
        });
  }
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

// The colour sets of the current theme, each with its swatches' names.
QList<std::pair<QString, QList<std::pair<QString, QColor>>>> colourSets() {
  const bool isDark = ThemeManager::shared().isDarkMode();
  const Theme& theme = ThemeManager::shared().currentTheme();
  const SemanticColors& semantic = SemanticColors::forDarkMode(isDark);
  const AccentPalette& accent = AccentPalette::forDarkMode(isDark);
  const PelkoControlColors& controls = PelkoControlColors::forDarkMode(isDark);
  return {
      {QStringLiteral("Theme"),
       {{"primary", theme.primary},
        {"secondary", theme.secondary},
        {"background", theme.background},
        {"surfaceBackground", theme.surfaceBackground},
        {"text", theme.text},
        {"textSecondary", theme.textSecondary},
        {"accent", theme.accent},
        {"border", theme.border},
        {"destructive", theme.destructive},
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
}

// The toast bubbles of the current theme as they read.
QList<std::pair<QString, BubbleThemeColor>> toastBubbles() {
  const Theme& theme = ThemeManager::shared().currentTheme();
  return {{QStringLiteral("已复制"), theme.bubbleInfo},
          {QStringLiteral("已创建项目"), theme.bubbleSuccess},
          {QStringLiteral("网络不稳定"), theme.bubbleWarning},
          {QStringLiteral("网络错误：连接超时"), theme.bubbleError}};
}

std::unique_ptr<QLabel> makeToast(const QString& text, const BubbleThemeColor& colours) {
  auto label = std::make_unique<QLabel>(text);
  label->setFont(DesignTokens::labelFont());
  label->setContentsMargins(12, 6, 12, 6);
  label->setAutoFillBackground(true);
  QPalette palette = label->palette();
  // Translucent bubbles sit on the window's background.
  palette.setColor(QPalette::Window, colours.background);
  palette.setColor(QPalette::WindowText, colours.text);
  label->setPalette(palette);
  return label;
}

TEST_P(GalleryTest, ColourSets) {
  const auto makeSwatches = [](qsizetype set) {
    return std::make_unique<Swatches>(colourSets().at(set).second, nullptr);
  };
  const auto makeBubble = [](qsizetype index) {
    const auto bubble = toastBubbles().at(index);
    return makeToast(bubble.first, bubble.second);
  };

  Sheet sheet;
  const auto sets = colourSets();
  int row = 0;
  for (qsizetype set = 0; set < sets.size(); ++set) {
    sheet.grid->addWidget(caption(sets[set].first, &sheet), row++, 0);
    sheet.grid->addWidget(makeSwatches(set).release(), row++, 0);
  }
  auto* strip = new QWidget(&sheet);
  auto* stripLayout = new QHBoxLayout(strip);
  for (qsizetype index = 0; index < toastBubbles().size(); ++index)
    stripLayout->addWidget(makeBubble(index).release());
  sheet.grid->addWidget(strip, row, 0);
  save(sheet, QStringLiteral("colour-sets"));

  const auto coloursOf = [](qsizetype set) {
    QList<QColor> colours;
    // The list is read from a copy that lives through the loop, not from a temporary.
    const auto current = colourSets();
    for (const auto& swatch : current.at(set).second) colours.append(swatch.second);
    return colours;
  };
  for (qsizetype set = 0; set < sets.size(); ++set) {
    // Every set has colours of its own in the dark theme.
    ThemeManager::shared().setThemeMode(otherMode());
    const QList<QColor> other = coloursOf(set);
    ThemeManager::shared().setThemeMode(GetParam());
    EXPECT_NE(coloursOf(set), other) << sets[set].first.toStdString();
    expectDrawsInBothThemes<Swatches>(
        sets[set].first, [&] { return makeSwatches(set); },
        [&](const Swatches&) { return coloursOf(set); });
  }
  // Each toast reads clearly: its text stands out from its bubble laid on the window.
  const QColor window = ThemeManager::shared().currentTheme().background;
  for (qsizetype index = 0; index < toastBubbles().size(); ++index) {
    const auto [text, colours] = toastBubbles().at(index);
    EXPECT_GE(velto::test::contrastRatio(colours.text, over(colours.background, window)), 3.0) << text.toStdString();
    expectDrawsInBothThemes<QLabel>(
        text, [&] { return makeBubble(index); },
        [&](const QLabel&) {
          const BubbleThemeColor now = toastBubbles().at(index).second;
          return QList<QColor>{now.background, now.text};
        });
  }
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
    ASSERT_TRUE(waitUntil([&] { return overlay->mousePoint() == QPointF(120, 80); }));
    save(sheet,
         eraser ? QStringLiteral("cursor-overlay-eraser") : QStringLiteral("cursor-overlay-brush"));
  }
}

TEST_P(GalleryTest, HistoryPicker) {
  // Two cached pictures (one hovered), one whose address is refused, one still loading.
  QTemporaryDir folder;
  ThumbnailCache cache(folder.path());
  QNetworkAccessManager session;
  FakeDesignHistory history;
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
  ASSERT_TRUE(waitUntil([&] { return sheet.cells().at(1)->hoverProgress() == 1; }));
  save(sheet, QStringLiteral("history-picker"));

  FakeDesignHistory empty;
  HistoryPickerSheet emptySheet(empty, {}, cache, session);
  emptySheet.show();
  save(emptySheet, QStringLiteral("history-picker-empty"));
}

// True when `widget`'s mask leaves out its top-left corner: the window is drawn rounded.
bool cutsItsCorners(const QWidget& widget) {
  return !widget.mask().isEmpty() && !widget.mask().contains(QPoint(0, 0)) &&
         widget.mask().contains(widget.rect().center());
}

TEST_P(GalleryTest, KitControls) {
  using Kind = KitButton::Kind;
  Sheet sheet;
  sheet.resize(760, 620);
  int row = 0;
  const struct {
    Kind kind;
    QString name;
    QString label;
  } kinds[] = {{Kind::primary, QStringLiteral("primary"), QStringLiteral("发送")},
               {Kind::secondary, QStringLiteral("secondary"), QStringLiteral("取消")},
               {Kind::text, QStringLiteral("text"), QStringLiteral("查看全部")},
               {Kind::icon, QStringLiteral("icon"), QString()},
               {Kind::destructive, QStringLiteral("destructive"), QStringLiteral("删除会话")}};
  sheet.grid->addWidget(caption(QStringLiteral("常规"), &sheet), row, 1);
  sheet.grid->addWidget(caption(QStringLiteral("小"), &sheet), row, 2);
  sheet.grid->addWidget(caption(QStringLiteral("禁用"), &sheet), row, 3);
  sheet.grid->addWidget(caption(QStringLiteral("图标和文字"), &sheet), row++, 4);
  for (const auto& k : kinds) {
    sheet.grid->addWidget(caption(k.name, &sheet), row, 0);
    for (int column = 1; column <= 4; ++column) {
      KitButton* button =
          k.kind == Kind::icon
              ? KitButton::iconButton(QStringLiteral("doc.on.doc"), QStringLiteral("复制"), &sheet)
              : new KitButton(k.label, k.kind, &sheet);
      if (column == 2) button->setButtonSize(KitButton::Size::small);
      if (column == 3) button->setEnabled(false);
      if (column == 4 && k.kind != Kind::icon) button->setSymbol(QStringLiteral("plus"));
      sheet.grid->addWidget(button, row, column, Qt::AlignLeft);
    }
    ++row;
  }
  auto* plain = new KitTextField(QStringLiteral("项目名称"), &sheet);
  plain->setPlaceholderText(QStringLiteral("输入项目名称"));
  auto* filled = new KitTextField(QStringLiteral("搜索"), &sheet);
  filled->setText(QStringLiteral("季度报告"));
  filled->setClearButtonEnabled(true);
  auto* wrong = new KitTextField(QStringLiteral("邮箱"), &sheet);
  wrong->setText(QStringLiteral("name@"));
  wrong->setErrorText(QStringLiteral("邮箱地址不完整"));
  sheet.grid->addWidget(caption(QStringLiteral("文本框"), &sheet), row, 0);
  sheet.grid->addWidget(plain, row, 1, 1, 2);
  sheet.grid->addWidget(filled, row++, 3, 1, 2);
  sheet.grid->addWidget(wrong, row++, 1, 1, 2, Qt::AlignTop);
  auto* chips = new QWidget(&sheet);
  auto* flow = new FlowLayoutPublic(chips, 8);
  auto* chipPlain = new KitChip(QStringLiteral("周报"), chips);
  auto* chipIcon = new KitChip(QStringLiteral("文档"), chips);
  chipIcon->setSymbol(QStringLiteral("doc.on.doc"));
  auto* chipRemovable = new KitChip(QStringLiteral("可移除"), chips);
  chipRemovable->setRemovable(true);
  auto* chipSelected = new KitChip(QStringLiteral("已选中"), chips);
  chipSelected->setSelected(true);
  chipSelected->setRemovable(true);
  for (KitChip* chip : {chipPlain, chipIcon, chipRemovable, chipSelected}) flow->addWidget(chip);
  sheet.grid->addWidget(caption(QStringLiteral("标签"), &sheet), row, 0);
  sheet.grid->addWidget(chips, row++, 1, 1, 4);
  auto* anchor = new KitButton(QStringLiteral("打开浮层"), Kind::secondary, &sheet);
  sheet.grid->addWidget(caption(QStringLiteral("浮层"), &sheet), row, 0);
  sheet.grid->addWidget(anchor, row++, 1, Qt::AlignLeft);
  sheet.grid->setRowStretch(row, 1);
  sheet.show();
  QApplication::setActiveWindow(&sheet);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  plain->setFocus();
  saveWithPopups(sheet, QStringLiteral("kit-controls"), {});

  // Every chip holds its text, the removable ones a remove button inside them.
  for (KitChip* chip : {chipPlain, chipIcon, chipRemovable, chipSelected}) {
    EXPECT_GE(chip->width(),
              QFontMetrics(DesignTokens::labelFont()).horizontalAdvance(chip->text()));
    EXPECT_EQ(chip->isRemovable(), chip->rect().contains(chip->removeButtonRect()));
  }
  EXPECT_TRUE(wrong->errorLabel()->isVisible());

  // A popover opened from the anchor, with a small form in it.
  KitPopover popover(anchor);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(QStringLiteral("重命名会话"), content);
  title->setFont(DesignTokens::sectionTitleFont());
  column->addWidget(title);
  auto* name = new KitTextField(QStringLiteral("会话名称"), content);
  name->setText(QStringLiteral("门店毛利分析"));
  name->setMinimumWidth(240);
  column->addWidget(name);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(new KitButton(QStringLiteral("取消"), Kind::secondary, content));
  buttons->addWidget(new KitButton(QStringLiteral("保存"), Kind::primary, content));
  column->addLayout(buttons);
  popover.setContent(content);
  popover.open();
  EXPECT_TRUE(sheet.rect().contains(popover.panelGeometry()));
  saveWithPopups(sheet, QStringLiteral("kit-popover"), {});
  popover.hide();

  // A destructive confirmation over the same window.
  auto* confirm =
      KitConfirmSheet::ask(anchor,
                           {QStringLiteral("删除这个会话？"),
                            QStringLiteral("会话里的消息和文件会一起删除，删除后无法恢复。"),
                            QStringLiteral("删除"), QStringLiteral("取消"), true},
                           {});
  saveWithPopups(sheet, QStringLiteral("kit-confirm"), {});
  EXPECT_TRUE(sheet.rect().contains(confirm->cardGeometry().translated(confirm->pos())));
  confirm->cancel();
}

// The kit's symbol buttons as the views use them: a bare symbol, a symbol with its text on a
// rounded face, a close cross and a floating disc with its shadow. The pressed and disabled
// states come from the look, so a view needs no button class of its own for them.
TEST_P(GalleryTest, KitSymbolButtons) {
  const Theme& colours = ThemeManager::shared().currentTheme();
  const auto floating = [&colours](bool shadow) {
    KitSymbolButton::Look look;
    look.symbol = QStringLiteral("arrow.down");
    look.symbolSize = 14;
    look.colour = Qt::white;
    look.face = colours.primary;
    look.faceShape = KitSymbolButton::Face::disc;
    look.inset = 1;
    look.height = 30;
    look.minWidth = 30;
    look.pressedDarker = 130;
    look.disabledOpacity = 0.4;
    if (shadow) look.shadow = colours.shadow;
    return look;
  };
  KitSymbolButton idle;
  KitSymbolButton pressed;
  KitSymbolButton disabled;
  KitSymbolButton flat;
  for (KitSymbolButton* button : {&idle, &pressed, &disabled}) button->setLook(floating(true));
  flat.setLook(floating(false));
  pressed.setDown(true);
  disabled.setEnabled(false);
  // On the face, clear of the symbol in the middle, and just under the face's lower edge.
  const QPoint face(8, 15);
  const QPoint underFace(15, 29);
  const QColor idleFace = renderAlone(idle).pixelColor(face);
  EXPECT_LT(renderAlone(pressed).pixelColor(face).lightness(), idleFace.lightness() - 10);
  EXPECT_LT(renderAlone(disabled).pixelColor(face).alpha(), idleFace.alpha() * 0.6);
  EXPECT_GT(renderAlone(idle).pixelColor(underFace).alpha(), 0);
  EXPECT_EQ(renderAlone(flat).pixelColor(underFace).alpha(), 0);

  Sheet sheet;
  int row = 0;
  auto* bare = new KitSymbolButton(&sheet);
  KitSymbolButton::Look bareLook;
  bareLook.symbol = QStringLiteral("gearshape");
  bareLook.symbolSize = 15;
  bareLook.colour = colours.textSecondary;
  bareLook.minWidth = 28;
  bare->setLook(bareLook);
  auto* labelled = new KitSymbolButton(&sheet);
  labelled->setText(QStringLiteral("新建会话"));
  KitSymbolButton::Look labelledLook;
  labelledLook.symbol = QStringLiteral("plus");
  labelledLook.font = DesignTokens::formTextFont();
  labelledLook.colour = colours.text;
  labelledLook.face = colours.surfaceBackground;
  labelledLook.rim = colours.border;
  labelledLook.padX = 10;
  labelledLook.spacing = 6;
  labelled->setLook(labelledLook);
  auto* close = KitSymbolButton::closeButton(
      20, 9, QStringLiteral("关闭"),
      [&colours](auto& look) {
        look.face = colours.textSecondary;
        look.colour = colours.background;
      },
      &sheet);
  const struct {
    QString name;
    QWidget* button;
  } rows[] = {{QStringLiteral("symbol"), bare},
              {QStringLiteral("symbol and text"), labelled},
              {QStringLiteral("close"), close}};
  for (const auto& r : rows) {
    sheet.grid->addWidget(caption(r.name, &sheet), row, 0);
    sheet.grid->addWidget(r.button, row++, 1, Qt::AlignLeft);
  }
  sheet.grid->addWidget(caption(QStringLiteral("floating: idle, pressed, disabled"), &sheet), row,
                        0);
  auto* states = new QWidget(&sheet);
  auto* line = new QHBoxLayout(states);
  line->setContentsMargins(0, 0, 0, 0);
  for (bool down : {false, true, false}) {
    auto* button = new KitSymbolButton(states);
    button->setLook(floating(true));
    button->setDown(down);
    line->addWidget(button);
  }
  line->itemAt(2)->widget()->setEnabled(false);
  sheet.grid->addWidget(states, row++, 1, Qt::AlignLeft);
  sheet.grid->setRowStretch(row, 1);
  sheet.resize(460, 240);
  save(sheet, QStringLiteral("kit-symbol-buttons"));
}

TEST_P(GalleryTest, KitStyledStockWidgets) {
  Sheet window;
  window.resize(720, 560);
  // A settings-like form of stock widgets, which only the style draws.
  auto* form = new QFormLayout;
  form->setHorizontalSpacing(16);
  form->setVerticalSpacing(12);
  auto* nameEdit = new QLineEdit(QStringLiteral("Velto 工作区"), &window);
  auto* emptyEdit = new QLineEdit(&window);
  emptyEdit->setPlaceholderText(QStringLiteral("选填"));
  emptyEdit->setClearButtonEnabled(true);
  auto* language = new QComboBox(&window);
  language->addItems({QStringLiteral("简体中文"), QStringLiteral("English")});
  auto* folder = new QComboBox(&window);
  folder->setEditable(true);
  folder->addItem(QStringLiteral("~/Documents/Velto"));
  auto* interval = new QSpinBox(&window);
  interval->setRange(1, 60);
  interval->setValue(15);
  interval->setSuffix(QStringLiteral(" 分钟"));
  auto* launch = new QCheckBox(QStringLiteral("开机时启动"), &window);
  launch->setChecked(true);
  auto* notify = new QCheckBox(QStringLiteral("任务完成时通知"), &window);
  auto* partly = new QCheckBox(QStringLiteral("部分选中"), &window);
  partly->setTristate(true);
  partly->setCheckState(Qt::PartiallyChecked);
  auto* themeRow = new QWidget(&window);
  auto* themeLayout = new QHBoxLayout(themeRow);
  themeLayout->setContentsMargins(0, 0, 0, 0);
  for (const QString& text :
       {QStringLiteral("跟随系统"), QStringLiteral("浅色"), QStringLiteral("深色")}) {
    auto* radio = new QRadioButton(text, themeRow);
    radio->setChecked(text == QStringLiteral("浅色"));
    themeLayout->addWidget(radio);
  }
  themeLayout->addStretch();
  auto* disabledEdit = new QLineEdit(QStringLiteral("不可修改"), &window);
  disabledEdit->setEnabled(false);
  form->addRow(QStringLiteral("名称"), nameEdit);
  form->addRow(QStringLiteral("备注"), emptyEdit);
  form->addRow(QStringLiteral("语言"), language);
  form->addRow(QStringLiteral("文件夹"), folder);
  form->addRow(QStringLiteral("同步间隔"), interval);
  form->addRow(QStringLiteral("外观"), themeRow);
  form->addRow(QString(), launch);
  form->addRow(QString(), notify);
  form->addRow(QString(), partly);
  form->addRow(QStringLiteral("账号"), disabledEdit);
  auto* formHost = new QWidget(&window);
  formHost->setLayout(form);
  window.grid->addWidget(formHost, 0, 0);

  // A scroll area with more rows than it shows.
  auto* scroll = new QScrollArea(&window);
  auto* rows = new QWidget;
  auto* rowsLayout = new QVBoxLayout(rows);
  for (int i = 1; i <= 30; ++i)
    rowsLayout->addWidget(new QLabel(QStringLiteral("第 %1 条记录").arg(i), rows));
  scroll->setWidget(rows);
  scroll->setFixedSize(220, 260);
  window.grid->addWidget(scroll, 0, 1, Qt::AlignTop);
  auto* menuAnchor = new KitButton(QStringLiteral("菜单"), KitButton::Kind::secondary, &window);
  window.grid->addWidget(menuAnchor, 1, 1, Qt::AlignLeft);
  window.grid->setRowStretch(2, 1);

  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  nameEdit->setFocus();
  scroll->verticalScrollBar()->setValue(120);
  ASSERT_TRUE(scroll->verticalScrollBar()->isVisible());
  // Thin: the bar is the style's width, and its arrows take no room.
  EXPECT_EQ(scroll->verticalScrollBar()->width(), 10);
  saveWithPopups(window, QStringLiteral("kit-form"), {});

  KitMenu menu(&window);
  menu.addAction(QStringLiteral("重命名"), QKeySequence(QStringLiteral("F2")), [] {});
  menu.addAction(
      Icons::icon(QStringLiteral("doc.on.doc"), ThemeManager::shared().currentTheme().text),
      QStringLiteral("复制链接"));
  QAction* pinned = menu.addAction(QStringLiteral("置顶"));
  pinned->setCheckable(true);
  pinned->setChecked(true);
  QMenu* move = menu.addMenu(QStringLiteral("移到项目"));
  move->addAction(QStringLiteral("门店经营"));
  menu.addSeparator();
  menu.addAction(QStringLiteral("归档"))->setEnabled(false);
  menu.addAction(QStringLiteral("删除"));
  menu.popupAt(menuAnchor);
  ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
  menu.setActiveAction(menu.actions().at(1));
  EXPECT_TRUE(cutsItsCorners(menu));

  QToolTip::showText(language->mapToGlobal(QPoint(20, language->height() + 4)),
                     QStringLiteral("界面语言，重启后生效"), language);
  QWidget* tip = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
    return tip != nullptr;
  }));
  EXPECT_TRUE(cutsItsCorners(*tip));
  // The tooltip reads in the theme's colours.
  EXPECT_EQ(tip->palette().color(QPalette::ToolTipText),
            ThemeManager::shared().currentTheme().text);
  saveWithPopups(window, QStringLiteral("kit-menu-tooltip"), {&menu, tip});
  QToolTip::hideText();
  menu.hide();
}

INSTANTIATE_TEST_SUITE_P(Themes, GalleryTest, testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const testing::TestParamInfo<ThemeMode>& info) {
                           return std::string(info.param == ThemeMode::dark ? "dark" : "light");
                         });

}  // namespace
