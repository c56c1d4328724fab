#include "core/AbsoluteWebURL.h"

#include <gtest/gtest.h>

namespace {

TEST(AbsoluteWebURL, TakesOnlyHttpAddressesWithAHost) {
  for (const char* text :
       {"https://docs.example.com/d/1", "http://example.com", "HTTPS://Example.com/a?b=c"})
    EXPECT_TRUE(absoluteWebURL(QString::fromUtf8(text))) << text;
  for (const char* text :
       {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/a", "tessmar://open",
        "https://", "/relative/path", "example.com/a", "https://exa mple.com"})
    EXPECT_FALSE(absoluteWebURL(QString::fromUtf8(text))) << text;
  EXPECT_EQ(absoluteWebURL(QStringLiteral("https://example.com/a%20b"))->path(),
            QStringLiteral("/a b"));
}

}  // namespace
