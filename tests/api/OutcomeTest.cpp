// An outcome holds its value or its error; an area may name its own error type.
#include "api/Outcome.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

struct Refusal {
  QString text;
};

TEST(OutcomeTest, HoldsTheValueOrTheServicesErrorByDefault) {
  Outcome<int> value = 4;
  ASSERT_TRUE(value.isOk());
  value.value() += 1;
  EXPECT_EQ(value.value(), 5);

  const Outcome<int> failed = DomainError::transport(QStringLiteral("超时"));
  ASSERT_FALSE(failed.isOk());
  EXPECT_TRUE(failed.error().isTransport());
  EXPECT_EQ(failed.error().description, "超时");
}

TEST(OutcomeTest, CarriesAnAreasOwnErrorType) {
  const Outcome<QString, Refusal> page = QStringLiteral("p-1");
  ASSERT_TRUE(page.isOk());
  EXPECT_EQ(page.value(), "p-1");

  const Outcome<QString, Refusal> refused = Refusal{QStringLiteral("未知设置分类")};
  ASSERT_FALSE(refused.isOk());
  EXPECT_EQ(refused.error().text, "未知设置分类");
  EXPECT_NE(std::get_if<Refusal>(&refused), nullptr);
}

}  // namespace
