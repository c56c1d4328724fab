#include "ui/KitLayoutClear.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(KitLayoutClear, ClearingDeletesAtOnceAndRetiringDeletesLater) {
  QWidget strip;
  auto* row = new QHBoxLayout(&strip);
  QPointer<QLabel> now = new QLabel(QStringLiteral("a"));
  row->addWidget(now);
  row->addStretch();
  kitClearLayout(row);
  EXPECT_EQ(row->count(), 0);
  EXPECT_TRUE(now.isNull());

  QPointer<QLabel> later = new QLabel(QStringLiteral("b"));
  row->addWidget(later);
  kitRetireLayoutWidgets(row);
  EXPECT_EQ(row->count(), 0);
  ASSERT_FALSE(later.isNull()) << "a widget that asked for the clear lives until it returns";
  EXPECT_EQ(later->parent(), nullptr);
  EXPECT_TRUE(later->isHidden());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(later.isNull());

  QPointer<QLabel> one = new QLabel(QStringLiteral("c"));
  row->addWidget(one);
  kitRetireWidget(row, nullptr);
  EXPECT_EQ(row->count(), 1);
  kitRetireWidget(row, one);
  EXPECT_EQ(row->count(), 0);
  ASSERT_FALSE(one.isNull());
  EXPECT_TRUE(one->isHidden());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(one.isNull());
}

}  // namespace
