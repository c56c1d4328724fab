// The log tail, the application list and the voice table.
#include "settings/web/InstalledApplications.h"
#include "settings/web/SettingsLogTail.h"

#include "agent/computer-use/DesktopApplications.h"
#include "chat/voice/VoiceRules.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(SettingsWaits, TheLogTailReadsTheLastLinesOfTheLast128KB) {
  const QString path = QDir::home().filePath(QStringLiteral("viewer.log"));
  struct Case {
    const char* name;
    QByteArray bytes;
    qsizetype lines;
    QString first;
    QString last;
  };
  QByteArray full(SettingsLogTail::maxBytes - 6, 'x');
  full.append("\nlast\n");  // exactly 128 KB, its first line whole
  QByteArray over = "y" + full;
  QByteArray many;
  for (int i = 0; i < 250; ++i) many.append(QByteArray("line ") + QByteArray::number(i) + '\n');
  const Case cases[] = {
      {"small", "一\n二", 2, "一", "二"},
      {"trailing line feed", "a\nb\n", 3, "a", ""},
      {"exactly 128 KB", full, 3, QString(SettingsLogTail::maxBytes - 6, 'x'), ""},
      {"one byte more", over, 2, "last", ""},
      {"250 lines", many, 200, "line 51", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(writeFileAtomically(path, c.bytes)) << c.name;
    const SettingsLogTail tail = SettingsLogTail::read(path);
    EXPECT_TRUE(tail.error.isEmpty()) << c.name;
    ASSERT_EQ(tail.lines.size(), c.lines) << c.name;
    EXPECT_EQ(tail.lines.first(), c.first) << c.name;
    EXPECT_EQ(tail.lines.last(), c.last) << c.name;
  }
  QFile::remove(path);
  const SettingsLogTail missing = SettingsLogTail::read(path);
  EXPECT_TRUE(missing.lines.isEmpty());
  EXPECT_TRUE(missing.error.isEmpty());
}

TEST(SettingsWaits, TheApplicationListLeavesOutHelpersAndHiddenNames) {
  const QString folder = QDir::home().filePath(QStringLiteral(".local/share/applications"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const auto entry = [&folder](const QString& id, const QString& name, const QString& extra = {}) {
    QFile file(folder + QLatin1Char('/') + id + QStringLiteral(".desktop"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        ("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/usr/bin/" + id + "\n" + extra)
            .toUtf8());
  };
  entry("org.gnome.Nautilus", "Files", "Name[zh_CN]=文件\n");
  entry("updater", "Software Updater");
  entry("helper", "Print Helper");
  entry("agentx", "SSHAgent");
  entry("lowercase", "agent smith");
  entry("dot", ".hidden");
  entry("gone", "Gone", "NoDisplay=true\n");
  DesktopApplications applications({folder});
  const InstalledApplications::List list = InstalledApplications::scan(applications.list());
  EXPECT_EQ(list.keys(), (QStringList{"lowercase", "org.gnome.Nautilus"}));
  EXPECT_EQ(list.value("lowercase"), "agent smith");
}

TEST(SettingsWaits, TheVoiceTableHoldsTheTenVoicesInOrder) {
  const QList<VoiceRules::VoiceOption>& voices = VoiceRules::voiceCatalogue();
  ASSERT_EQ(voices.size(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(voices.at(i).female, i < 5) << i;
  EXPECT_EQ(voices.at(1).id, "zh_female_tianmeixiaoyuan_moon_bigtts");
  EXPECT_EQ(voices.at(1).name, "甜美小源（女）");
  EXPECT_EQ(VoiceRules::defaultVoiceId(), "zh_female_tianmeixiaoyuan_moon_bigtts");
  EXPECT_EQ(voices.at(9).id, "zh_male_shaonianzixin_moon_bigtts");
  EXPECT_EQ(voices.at(9).name, "少年梓辛（男）");
}
