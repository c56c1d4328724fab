#include "core/StrictUtf8.h"

#include <gtest/gtest.h>

namespace {

TEST(StrictUtf8, ReadsOnlyWhollyValidBytes) {
  EXPECT_EQ(strictUtf8(QByteArray()), QString());
  EXPECT_EQ(strictUtf8("plain"), QStringLiteral("plain"));
  EXPECT_EQ(strictUtf8("\xe4\xbd\xa0\xe5\xa5\xbd"), QStringLiteral("你好"));
  // A lone continuation byte, a cut sequence and a Latin-1 letter are none.
  for (const QByteArray& bytes :
       {QByteArray("a\x80"), QByteArray("\xe4\xbd"), QByteArray("caf\xe9")})
    EXPECT_FALSE(strictUtf8(bytes)) << bytes.toHex().constData();
}

}  // namespace
