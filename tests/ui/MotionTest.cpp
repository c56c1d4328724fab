#include "FakeSystemAppearance.h"
#include "support/TestEnvironment.h"
#include "ui/ReduceMotionAnimation.h"
#include "ui/RevealOnAppear.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(RevealOnAppearTest, ContentComesInOnceFromBelow) {
  FakeSystemAppearance system;
  QWidget content;
  RevealOnAppear* reveal = RevealOnAppear::install(&content, true, system);
  EXPECT_FALSE(reveal->shown());
  EXPECT_EQ(reveal->opacity(), 0);
  EXPECT_EQ(reveal->offset(), RevealOnAppear::hiddenOffset);

  content.show();
  EXPECT_TRUE(reveal->shown());
  ASSERT_TRUE(waitUntil([&] { return reveal->opacity() == 1; }));
  EXPECT_EQ(reveal->offset(), 0);
  EXPECT_EQ(content.graphicsEffect(), nullptr);

  // A later appearance does not hide it again.
  content.hide();
  content.show();
  EXPECT_EQ(reveal->opacity(), 1);
  EXPECT_EQ(reveal->offset(), 0);
}

TEST(RevealOnAppearTest, WithReducedMotionOrNotEnabledTheContentIsVisibleFromTheStart) {
  FakeSystemAppearance reduced(false, true);
  FakeSystemAppearance full;
  const struct {
    const SystemAppearance& system;
    bool enabled;
  } cases[] = {{reduced, true}, {full, false}};
  for (const auto& c : cases) {
    QWidget content;
    RevealOnAppear* reveal = RevealOnAppear::install(&content, c.enabled, c.system);
    EXPECT_EQ(reveal->opacity(), 1);
    EXPECT_EQ(reveal->offset(), 0);
    content.show();
    EXPECT_TRUE(reveal->shown());
    EXPECT_EQ(content.graphicsEffect(), nullptr);
  }
}

TEST(RevealOnAppearTest, ReducedMotionAskedForBeforeTheFirstShowingSkipsTheReveal) {
  FakeSystemAppearance system;
  QWidget content;
  RevealOnAppear* reveal = RevealOnAppear::install(&content, true, system);
  system.setReduceMotion(true);
  content.show();
  EXPECT_EQ(reveal->opacity(), 1);
}

TEST(ReduceMotionAnimationTest, RunsOrJumpsToTheEnd) {
  FakeSystemAppearance full;
  QVariantAnimation animated;
  animated.setStartValue(0.0);
  animated.setEndValue(1.0);
  animated.setDuration(10'000);
  ReduceMotionAnimation::start(&animated, QAbstractAnimation::KeepWhenStopped, full);
  EXPECT_EQ(animated.state(), QAbstractAnimation::Running);

  FakeSystemAppearance reduced(false, true);
  QVariant last;
  QPointer<QVariantAnimation> instant = new QVariantAnimation();
  instant->setStartValue(0.0);
  instant->setEndValue(1.0);
  instant->setDuration(10'000);
  QObject::connect(instant, &QVariantAnimation::valueChanged,
                   [&](const QVariant& value) { last = value; });
  ReduceMotionAnimation::start(instant, QAbstractAnimation::DeleteWhenStopped, reduced);
  EXPECT_EQ(last.toReal(), 1.0);
  // Finished at once, and so deleted as asked.
  EXPECT_TRUE(waitUntil([&] { return instant.isNull(); }));
}

}  // namespace
