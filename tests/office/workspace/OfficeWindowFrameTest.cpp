// Where a workspace window opens: its 1200 × 850 frame fitted to the main window or the screen.
#include "office/workspace/OfficeWindowFrame.h"

#include <QStyle>

#include <gtest/gtest.h>

namespace {

QRect centred(const QRect& area) {
  return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(1200, 850), area);
}

}  // namespace

TEST(OfficeWindowFrame, TheFirstFrameFitsTheMainWindowOrTheScreen) {
  const QSize minimum(720, 480);
  const QRect wide(0, 0, 1920, 1040);
  const QRect narrow(0, 0, 1280, 1024);
  const struct {
    const char* name;
    QRect area;
    std::optional<QRect> mainFrame;
    QRect placed;
  } cases[] = {
      {"a narrow screen keeps the full width and grows to 90 % of its height", narrow, std::nullopt,
       QRect(64, 51, 1200, 921)},
      {"a wide screen without a main window: 90 % of it", wide, std::nullopt,
       QRect(96, 52, 1728, 936)},
      {"a smaller main window leaves the frame centred", wide, QRect(100, 100, 1000, 700),
       centred(wide)},
      {"a larger main window lends its origin and size", wide, QRect(50, 20, 1600, 1000),
       QRect(50, 20, 1600, 1000)},
      {"a main window taller than the frame: its origin, the wider width", wide,
       QRect(300, 10, 900, 1000), QRect(300, 10, 1200, 1000)},
      {"a screen smaller than the frame holds it", QRect(0, 0, 800, 600), std::nullopt,
       QRect(0, 0, 800, 600)},
      {"a second screen's area", QRect(1920, 0, 1280, 1024), std::nullopt,
       QRect(1984, 51, 1200, 921)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placeOfficeWindow(centred(c.area), minimum, c.mainFrame, c.area), c.placed);
  }
  const QRect unchanged(5, 5, 1200, 850);
  EXPECT_EQ(placeOfficeWindow(unchanged, minimum, std::nullopt, QRect()), unchanged);
}
