// The session record: strict dates, server rows, the cache form, file names from ids, and the
// folder registry.
#include "chat/sessions/Conversation.h"
#include "chat/sessions/ConversationDates.h"
#include "chat/sessions/ConversationListCache.h"
#include "chat/sessions/SafeFileName.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "core/ConfigManager.h"
#include "support/ClientRig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

const QDateTime kNow = QDateTime(QDate(2030, 6, 1), QTime(12, 0), Qt::UTC);

struct DateCase {
  const char* text;
  // Milliseconds since the epoch, or -1 for "now".
  qint64 expected;
};

TEST(ConversationDatesTest, AcceptsOnlyInternetDateTimes) {
  const DateCase cases[] = {
      {"2024-05-01T08:30:00Z", 1714552200000},
      {"2024-05-01T08:30:00.123Z", 1714552200123},
      {"2024-05-01T08:30:00.1Z", 1714552200100},
      {"2024-05-01T08:30:00.123456Z", 1714552200123},
      {"2024-05-01T16:30:00+08:00", 1714552200000},
      {"2024-05-01T03:00:00.5-05:30", 1714552200500},
      {"2024-05-01", -1},                // a date alone
      {"2024-05-01T08:30:00", -1},       // no zone
      {"2024-05-01T08:30:00+0800", -1},  // offset without a colon
      {"2024-05-01 08:30:00Z", -1},      // blank instead of T
      {"2024-05-01t08:30:00z", -1},      // lower case
      {"2024-02-30T08:30:00Z", -1},      // no such day
      {"2024-05-01T24:00:00Z", -1},      // no such hour
      {"2024-05-01T08:30:00.Z", -1},     // a dot without digits
      {"٢٠٢٤-05-01T08:30:00Z", -1},      // digits of another script
      {" 2024-05-01T08:30:00Z", -1},     // a leading blank
      {"", -1},
  };
  for (const DateCase& c : cases) {
    const QDateTime parsed = ConversationDates::parseRowDate(QString::fromUtf8(c.text), kNow);
    const qint64 expected = c.expected < 0 ? kNow.toMSecsSinceEpoch() : c.expected;
    EXPECT_EQ(parsed.toMSecsSinceEpoch(), expected) << c.text;
  }
}

TEST(ConversationDatesTest, CacheSecondsCountFrom2001) {
  const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
  EXPECT_EQ(ConversationDates::toCacheSeconds(reference), 0.0);
  EXPECT_EQ(ConversationDates::toCacheSeconds(reference.addMSecs(1500)), 1.5);
  EXPECT_EQ(ConversationDates::fromCacheSeconds(86400.25), reference.addMSecs(86'400'250));
}

TEST(ConversationRecordTest, RowWithOnlyAnIdTakesTheDefaults) {
  const auto record = Conversation::fromServerRow({{"id", "s-1"}}, kNow);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->title, QStringLiteral("新对话"));
  EXPECT_EQ(record->lastMessage, QString());
  EXPECT_EQ(record->messageCount, 0);
  EXPECT_EQ(record->updatedAt, kNow);
  EXPECT_EQ(record->createdAt, kNow);
  EXPECT_FALSE(record->folderPath || record->containerId || record->model || record->thinking);

  EXPECT_FALSE(Conversation::fromServerRow({{"id", 7}}, kNow));
  const auto mistyped = Conversation::fromServerRow(
      {{"id", ""}, {"title", 3}, {"message_count", 2.5}, {"folder_path", ""}, {"thinking", "yes"}},
      kNow);
  ASSERT_TRUE(mistyped);
  EXPECT_EQ(mistyped->title, QStringLiteral("新对话"));
  EXPECT_EQ(mistyped->messageCount, 0);
  EXPECT_FALSE(mistyped->folderPath);
  EXPECT_FALSE(mistyped->thinking);
}

TEST(ConversationRecordTest, CacheFormKeepsEverythingButThinking) {
  auto record = *Conversation::fromServerRow({{"id", "s-1"},
                                              {"title", "周报"},
                                              {"message_count", 4},
                                              {"updated_at", "2024-05-01T08:30:00.250Z"},
                                              {"excel_file_path", "/tmp/a.xlsx"},
                                              {"model", "m-1"},
                                              {"thinking", true}},
                                             kNow);
  const QJsonObject cached = record.toCacheJson();
  EXPECT_FALSE(cached.contains("thinking"));
  EXPECT_FALSE(cached.contains("web_url"));  // absent, never null
  EXPECT_EQ(cached.value("updated_at").toDouble(),
            ConversationDates::toCacheSeconds(record.updatedAt));

  const auto back = Conversation::fromCacheJson(cached);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, record.title);
  EXPECT_EQ(back->updatedAt, record.updatedAt);
  EXPECT_EQ(back->excelFilePath, record.excelFilePath);
  EXPECT_EQ(back->model, record.model);
  EXPECT_FALSE(back->thinking);
  EXPECT_FALSE(back->titledHere);
  EXPECT_FALSE(cached.contains("titled_here"));

  // A title given here stays marked in the cache; a server row never carries the mark.
  record.titledHere = true;
  EXPECT_TRUE(Conversation::fromCacheJson(record.toCacheJson())->titledHere);
  EXPECT_FALSE(
      Conversation::fromServerRow({{"id", "s-1"}, {"titled_here", true}}, kNow)->titledHere);
}

TEST(ConversationRecordTest, OneBadElementMakesTheCacheUnreadable) {
  const Conversation record = *Conversation::fromServerRow({{"id", "s-1"}}, kNow);
  QJsonObject lacking = record.toCacheJson();
  lacking.remove("message_count");
  const QJsonArray array{record.toCacheJson(), lacking};
  EXPECT_FALSE(ConversationListCache::decode(QJsonDocument(array).toJson()));
  EXPECT_TRUE(
      ConversationListCache::decode(QJsonDocument(QJsonArray{record.toCacheJson()}).toJson()));
  EXPECT_EQ(ConversationListCache::decode("[]")->size(), 0);
  EXPECT_FALSE(ConversationListCache::decode("{}"));
}

TEST(ConversationRecordTest, BindingKindAndEffectiveFolder) {
  struct Case {
    std::optional<QString> web, excel;
    int kind;
  };
  for (const Case& c : {Case{"https://a", "/x.xlsx", 1}, Case{"", "/x.xlsx", 2},
                        Case{std::nullopt, std::nullopt, 0}, Case{"", "", 0}}) {
    Conversation record;
    record.webURL = c.web;
    record.excelFilePath = c.excel;
    EXPECT_EQ(record.localBindingKind(), c.kind) << c.web.value_or("-").toStdString();
  }

  const Conversation::ProjectFolder projects = [](const QString& id) -> std::optional<QString> {
    if (id == QLatin1String("p-1")) return QStringLiteral("/work/p1");
    if (id == QLatin1String("p-empty")) return QString();
    return std::nullopt;
  };
  Conversation record;
  record.containerId = QStringLiteral("p-1");
  EXPECT_EQ(record.effectiveFolderPath(projects), QStringLiteral("/work/p1"));
  record.folderPath = QStringLiteral("/own");
  EXPECT_EQ(record.effectiveFolderPath(projects), QStringLiteral("/own"));
  record.folderPath = QString();
  record.containerId = QStringLiteral("p-empty");
  EXPECT_FALSE(record.effectiveFolderPath(projects));
  record.containerId = QStringLiteral("p-unknown");
  EXPECT_FALSE(record.effectiveFolderPath(projects));
}

TEST(SafeFileNameTest, KeepsOnlyPlainNames) {
  struct Case {
    const char* id;
    bool kept;
  };
  for (const Case& c : {Case{"user-1", true}, Case{"U_1.v2", true}, Case{"", true},
                        Case{"../evil", false}, Case{".hidden", false}, Case{"a/b", false},
                        Case{"用户", false}, Case{"a b", false}, Case{"a\\b", false}}) {
    const QString id = QString::fromUtf8(c.id);
    const QString name = SafeFileName::fromId(id);
    if (c.kept) {
      EXPECT_EQ(name, id);
    } else {
      EXPECT_EQ(name.size(), 64) << c.id;
      EXPECT_NE(name, SafeFileName::fromId(id + QLatin1Char('x'))) << c.id;
    }
  }
}

class SessionFolderRegistryTest : public ::testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    registry = std::make_unique<SessionFolderRegistry>(*config, folder.path());
  }
  std::unique_ptr<SessionFolderRegistry> registry;
};

TEST_F(SessionFolderRegistryTest, SeedsAreTrimmedAndReplaced) {
  registry->seed(QStringLiteral(" s-1\t"), QStringLiteral(" p-1 "), QStringLiteral("\t/work "));
  EXPECT_EQ(registry->lookup(QStringLiteral("s-1 ")),
            (SessionScopeSeed{QStringLiteral("p-1"), QStringLiteral("/work")}));
  registry->seed(QStringLiteral("s-1"), std::nullopt, std::nullopt);
  EXPECT_EQ(registry->lookup(QStringLiteral("s-1")), SessionScopeSeed{});
  registry->seed(QStringLiteral("   "), QStringLiteral("p"), std::nullopt);
  EXPECT_FALSE(registry->lookup(QStringLiteral("   ")));
  EXPECT_EQ(registry->count(), 1);
  registry->clear();
  EXPECT_FALSE(registry->lookup(QStringLiteral("s-1")));
}

TEST_F(SessionFolderRegistryTest, SessionListFilesAreNamedFromCleanParts) {
  config->setUserUnionId(QStringLiteral("u-1"));
  const QString lists = *registry->sessionListsDirectory();
  EXPECT_EQ(
      registry->sessionListURL(SessionFolderRegistry::ListKind::project, QStringLiteral("p/1 2")),
      QDir(lists).filePath(QStringLiteral("u-1_none_project_p12.json")));
  EXPECT_EQ(
      registry->sessionListURL(SessionFolderRegistry::ListKind::expert, QStringLiteral("项目")),
      QDir(lists).filePath(QStringLiteral("u-1_none_expert_项目.json")));
  EXPECT_FALSE(
      registry->sessionListURL(SessionFolderRegistry::ListKind::project, QStringLiteral("///")));
  config->setTenantCode(QStringLiteral("t.1"));
  EXPECT_EQ(registry->sessionListURL(SessionFolderRegistry::ListKind::project, QStringLiteral("p")),
            QDir(lists).filePath(QStringLiteral("u-1_t1_project_p.json")));

  registry->saveSessionList({*Conversation::fromServerRow({{"id", "s-1"}}, kNow)},
                            SessionFolderRegistry::ListKind::project, QStringLiteral("p"));
  registry->waitForWrites();
  EXPECT_TRUE(QFile::exists(QDir(lists).filePath(QStringLiteral("u-1_t1_project_p.json"))));
  registry->removeAllSessionLists();
  EXPECT_FALSE(QDir(lists).exists(QStringLiteral("u-1_t1_project_p.json")));
}

}  // namespace
