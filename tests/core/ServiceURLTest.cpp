#include "core/ServiceURL.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

TEST(ServiceURL, FormsOnlyHttpAddressesWithAHost) {
  for (const char* base : {"", "not a url", "ftp://h", "file:///tmp", "https://", "http://h:x"})
    EXPECT_FALSE(serviceURL(base, "/p")) << base;
  EXPECT_EQ(serviceURL("https://h:8443/api", "/p")->toString(), "https://h:8443/api/p");
  EXPECT_EQ(serviceURL("http://127.0.0.1", "")->toString(), "http://127.0.0.1");
}

// Every query character that a service could read another way goes percent-encoded; a "%41"
// stays the three characters it is.
TEST(ServiceURL, EncodesQueryNamesAndValuesInFull) {
  const std::optional<QUrl> url =
      serviceURL("https://h", "/client/feature-config",
                 {{"tenant_id", "a+b%41 c&d=e/f#g?h"}, {"union id", "é"}});
  ASSERT_TRUE(url);
  EXPECT_EQ(url->toString(QUrl::FullyEncoded),
            "https://h/client/feature-config"
            "?tenant_id=a%2Bb%2541%20c%26d%3De%2Ff%23g%3Fh&union%20id=%C3%A9");
}

}  // namespace
