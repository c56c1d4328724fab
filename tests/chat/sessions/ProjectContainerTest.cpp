// The project record as a value: which fields make two records equal, and its own coded form.
#include "chat/sessions/ProjectContainer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

ProjectContainer sample() {
  ProjectContainer project;
  project.id = QStringLiteral("p1");
  project.type = QStringLiteral("project");
  project.name = QStringLiteral("季度复盘");
  project.sessionCount = 3;
  project.updatedAt = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 123), QTimeZone::utc());
  project.createdAt = QDateTime(QDate(2024, 4, 1), QTime(9, 0), QTimeZone::utc());
  return project;
}

TEST(ProjectContainerTest, EqualityLooksAtIdNameFolderAndCountOnly) {
  ProjectContainer other = sample();
  other.updatedAt = other.updatedAt.addDays(1);
  other.icon = QStringLiteral("📁");
  other.type = QStringLiteral("other");
  EXPECT_EQ(sample(), other);
  other.sessionCount = 4;
  EXPECT_NE(sample(), other);
  other = sample();
  other.folderPath = QStringLiteral("/p");
  EXPECT_NE(sample(), other);
}

TEST(ProjectContainerTest, TheCodedFormWritesItsKeysInOrderAndReadsBack) {
  EXPECT_EQ(
      sample().encode(),
      QByteArray(
          R"({"id":"p1","type":"project","name":"季度复盘","session_count":3,)"
          R"("updated_at":"2024-05-01T10:00:00.123Z","created_at":"2024-04-01T09:00:00.000Z"})"));
  ProjectContainer full = sample();
  full.folderPath = QStringLiteral("/home/u/复盘");
  full.icon = QStringLiteral("i");
  full.deviceId = QStringLiteral("d");
  const std::optional<ProjectContainer> back = ProjectContainer::decode(full.encode());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->folderPath, full.folderPath);
  EXPECT_EQ(back->deviceId, full.deviceId);
  EXPECT_EQ(back->updatedAt, full.updatedAt);
  EXPECT_FALSE(ProjectContainer::decode(R"({"id":"p1","type":"project","name":"n"})"));
  EXPECT_FALSE(ProjectContainer::decode(
      R"({"id":1,"type":"project","name":"n","session_count":1,"updated_at":"2024-05-01T10:00:00Z","created_at":"2024-05-01T10:00:00Z"})"));
}

}  // namespace
