#pragma once

#include "ui/Theme.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

// A pop-up window drawn with the kit's face: a border of the theme's border colour along its
// edge and a shape with round corners. Without a compositor a pop-up gets no shadow, so the
// border is all that parts it from the window below.
inline void expectKitPopupFace(QWidget& popup, const Theme& theme) {
  const QImage drawn = popup.grab().toImage();
  ASSERT_FALSE(drawn.isNull());
  const int middle = drawn.width() / 2;
  EXPECT_EQ(drawn.pixelColor(middle, 0).rgb(), theme.border.rgb()) << "top edge";
  EXPECT_EQ(drawn.pixelColor(middle, drawn.height() - 1).rgb(), theme.border.rgb())
      << "bottom edge";
  EXPECT_EQ(drawn.pixelColor(0, drawn.height() / 2).rgb(), theme.border.rgb()) << "left edge";
  EXPECT_FALSE(popup.mask().isEmpty()) << "round corners need a shape";
  EXPECT_FALSE(popup.mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(popup.mask().contains(QPoint(middle, drawn.height() / 2)));
}
