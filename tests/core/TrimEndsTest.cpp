#include "core/TrimEnds.h"
#include "core/TrimSpacesAndTabs.h"

#include <gtest/gtest.h>

namespace {

TEST(TrimEnds, SpacesAndTabsGoFromTheEndsAndLineBreaksStay) {
  const std::pair<QString, QString> cases[] = {
      {QString(), QString()},
      {QStringLiteral(" \t "), QString()},
      {QStringLiteral("\t a b \t"), QStringLiteral("a b")},
      {QStringLiteral(" \nline\n "), QStringLiteral("\nline\n")},
      // A no-break space is not a plain space.
      {QStringLiteral("\u00a0x "), QStringLiteral("\u00a0x")},
  };
  for (const auto& [typed, trimmed] : cases)
    EXPECT_EQ(trimmedSpacesAndTabs(typed), trimmed) << typed.toStdString();
}

TEST(TrimEnds, AnySpaceGoesWhenAskedFor) {
  EXPECT_EQ(trimmedEnds(QStringLiteral("\u3000\u00a0\t# 标题 \u3000"), isTabOrAnySpace),
            QStringLiteral("# 标题"));
  EXPECT_EQ(trimmedEnds(QStringLiteral("\n x \n"), isTabOrAnySpace), QStringLiteral("\n x \n"));
  EXPECT_EQ(trimmedEnds(QStringLiteral("\u3000"), isTabOrAnySpace), QString());
}

}  // namespace
