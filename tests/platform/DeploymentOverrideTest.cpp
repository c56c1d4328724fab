#include "platform/DeploymentOverride.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

const QJsonObject kFile = QJsonDocument::fromJson(
                              R"({"address":" https://file.example ","hosts":[" A.Example","",
                                  "b.example "],"number":3})")
                              .object();

TEST(DeploymentOverride, ASetVariableStandsInForTheFilesText) {
  const struct {
    const char* set;  // null: unset
    const char* key;
    QString text;
  } cases[] = {
      {nullptr, "address", " https://file.example "},
      {"", "address", " https://file.example "},
      {" http://127.0.0.1:1 ", "address", " http://127.0.0.1:1 "},
      {nullptr, "number", ""},
      {nullptr, "missing", ""},
  };
  for (const auto& c : cases) {
    QProcessEnvironment environment;
    if (c.set) environment.insert("VELTO_TEST_ADDRESS", c.set);
    EXPECT_EQ(DeploymentOverride::text(environment, "VELTO_TEST_ADDRESS", kFile, c.key), c.text)
        << (c.set ? c.set : "unset") << " " << c.key;
  }
}

TEST(DeploymentOverride, AHostListIsTrimmedLowerCasedAndHasNoEmptyEntries) {
  const struct {
    const char* set;  // null: unset
    QStringList hosts;
  } cases[] = {
      {nullptr, {"a.example", "b.example"}},
      {"", {"a.example", "b.example"}},
      {" C.Example, ,d.example", {"c.example", "d.example"}},
      {",", {}},
  };
  for (const auto& c : cases) {
    QProcessEnvironment environment;
    if (c.set) environment.insert("VELTO_TEST_HOSTS", c.set);
    EXPECT_EQ(DeploymentOverride::hostList(environment, "VELTO_TEST_HOSTS", kFile, "hosts"),
              c.hosts)
        << (c.set ? c.set : "unset");
  }
}

}  // namespace
