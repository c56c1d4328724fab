#include "account/PKCEPair.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(PKCEPair, TheChallengeIsTheS256TransformOfTheVerifier) {
  // The example of RFC 7636, appendix B.
  EXPECT_EQ(PKCEPair::challengeFor(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PKCEPair, AVerifierIsFortyThreeCharactersOfBase64URLAndNeverRepeats) {
  const QRegularExpression base64URL(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
  QSet<QString> verifiers;
  for (int i = 0; i < 100; ++i) {
    const PKCEPair pair = PKCEPair::make();
    EXPECT_TRUE(base64URL.match(pair.verifier).hasMatch()) << pair.verifier.toStdString();
    EXPECT_TRUE(base64URL.match(pair.challenge).hasMatch()) << pair.challenge.toStdString();
    EXPECT_EQ(pair.challenge, PKCEPair::challengeFor(pair.verifier));
    verifiers.insert(pair.verifier);
  }
  EXPECT_EQ(verifiers.size(), 100);
}

}  // namespace
