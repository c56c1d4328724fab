// Ports and notices report themselves: each enters the registry when built, with its owner and
// whether it is bound (a notice: heard), and leaves when destroyed.
#include "core/Notices.h"
#include "core/Port.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <optional>

namespace {

struct Question {
  virtual ~Question() = default;
  virtual int answer() = 0;
};
struct NoQuestion : Question {
  int answer() override { return 0; }
};
struct Answer : Question {
  int answer() override { return 42; }
};

std::optional<PortState> find(const char* name) {
  for (const PortState& port : PortRegistry::live())
    if (port.name == QLatin1String(name)) return port;
  return std::nullopt;
}

TEST(PortRegistryTest, APortIsListedWhileItLivesWithItsOwnerAndBinding) {
  EXPECT_FALSE(find("registryTest.question"));
  {
    Port<Question, NoQuestion> port("registryTest.question");
    ASSERT_TRUE(find("registryTest.question"));
    EXPECT_EQ(find("registryTest.question")->owner, "registryTest");
    EXPECT_FALSE(find("registryTest.question")->bound);
    EXPECT_EQ(port->answer(), 0);

    port.bind(std::make_shared<Answer>());
    EXPECT_TRUE(find("registryTest.question")->bound);
    EXPECT_EQ(port->answer(), 42);
    port.bind(nullptr);
    EXPECT_FALSE(find("registryTest.question")->bound);
  }
  EXPECT_FALSE(find("registryTest.question"));
}

TEST(PortRegistryTest, ADeclaredNoticeIsListedWhileItsOwnerLivesAndBoundWhileHeard) {
  QObject sender;
  {
    const Notices notices(&sender, "noticeTest", &QObject::objectNameChanged, &QObject::destroyed);
    ASSERT_TRUE(find("noticeTest.objectNameChanged"));
    EXPECT_EQ(find("noticeTest.objectNameChanged")->owner, "noticeTest");
    EXPECT_FALSE(find("noticeTest.objectNameChanged")->bound);
    EXPECT_FALSE(find("noticeTest.destroyed")->bound);

    QObject listener;
    const QMetaObject::Connection heard =
        QObject::connect(&sender, &QObject::objectNameChanged, &listener, [] {});
    EXPECT_TRUE(find("noticeTest.objectNameChanged")->bound);
    EXPECT_FALSE(find("noticeTest.destroyed")->bound);
    QObject::disconnect(heard);
    EXPECT_FALSE(find("noticeTest.objectNameChanged")->bound);
  }
  EXPECT_FALSE(find("noticeTest.objectNameChanged"));
  EXPECT_FALSE(find("noticeTest.destroyed"));
}

}  // namespace
