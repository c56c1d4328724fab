#include "web/BridgeMessage.h"

#include <gtest/gtest.h>

TEST(BridgeMessage, Placeholder) {
  EXPECT_FALSE(decodeBridgeMessage(QJsonValue(QJsonObject{})).has_value());
}
