// The skills folder shared with the agent: the id the form makes of what the user typed, the
// exact text of skill.yaml and run.sh, which folders count as installed skills, and the
// description read back for the loaded-skill list.
#include "support/TestEnvironment.h"
#include "workspace/skills/SkillsFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using SkillsFolder::SkillDefinition;
using SkillsFolder::SkillParameter;

bool writeSkillFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(SkillsFolder, LiesInTheHiddenVeltoFolderOfHome) {
  EXPECT_EQ(SkillsFolder::path(), temporaryHome() + "/.velto/skills");
  EXPECT_EQ(SkillsFolder::skillPath("weather"), temporaryHome() + "/.velto/skills/weather");
}

TEST(SkillsFolder, TheIdKeepsLettersDigitsAndHyphensOfWhatWasTyped) {
  const struct {
    QString typed;
    QString id;
  } cases[] = {
      {"My Skill", "my-skill"},
      {"Daten Tool 2", "daten-tool-2"},
      {"数据 工具", "数据-工具"},
      {"../etc", "etc"},
      {"a/b.c", "abc"},
      {"   ", "---"},
      {"!!!", ""},
      {"Überweisung Ä", "überweisung-ä"},
      {"x_y+z", "xyz"},
      // Numerals of any kind: a fraction, Arabic-Indic and Roman numerals.
      {"½ ٣ Ⅻ", "½-٣-ⅻ"},
      // A cluster stays whole when its first code point passes: e + combining acute.
      {"Cafe\u0301", "cafe\u0301"},
      // A cluster whose first code point fails goes whole: an emoji with a skin tone.
      {"ok\U0001F44D\U0001F3FD", "ok"},
      {"\u0301a", "a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SkillsFolder::skillIdFromTyped(c.typed), c.id) << c.typed.toStdString();
}

TEST(SkillsFolder, AnIdIsOneFolderName) {
  for (const char* id : {"weather", "-", "a..b", ".hidden"})
    EXPECT_TRUE(SkillsFolder::isSingleComponent(id)) << id;
  for (const char* id : {"", ".", "..", "../x", "a/b", "/abs"})
    EXPECT_FALSE(SkillsFolder::isSingleComponent(id)) << id;
}

SkillDefinition weatherReport() {
  SkillDefinition d;
  d.id = "weather-report";
  d.displayName = "Weather";
  d.description = "Look up the weather of a city";
  d.parameters = {{"city", "string", "City name", true}, {"verbose", "boolean", "", false}};
  return d;
}

TEST(SkillsFolder, SkillYamlHasTheExactLinesOfTheForm) {
  const QByteArray inputs =
      "inputs:\n"
      "  - name: city\n"
      "    type: string\n"
      "    description: City name\n"
      "    required: true\n"
      "  - name: verbose\n"
      "    type: boolean\n"
      "    required: false\n";
  const QByteArray head =
      "name: weather-report\n"
      "description: Look up the weather of a city\n";

  SkillDefinition command = weatherReport();
  EXPECT_EQ(SkillsFolder::skillYaml(command),
            head + "execution_mode: command\ncommand: bash run.sh\n" + inputs);

  SkillDefinition get = weatherReport();
  get.mode = SkillDefinition::Mode::http;
  get.url = "https://example.com/weather";
  get.method = "GET";
  EXPECT_EQ(SkillsFolder::skillYaml(get), head +
                                              "execution_mode: http\n"
                                              "url: https://example.com/weather\n"
                                              "method: GET\n" +
                                              inputs);

  // POST writes no method line; an empty URL is written as empty text; rows without a name
  // leave only "inputs:"; an empty description falls back to the display name.
  SkillDefinition post;
  post.id = "poster";
  post.displayName = "Poster";
  post.mode = SkillDefinition::Mode::http;
  post.parameters = {{"", "string", "ignored", true}};
  EXPECT_EQ(SkillsFolder::skillYaml(post),
            "name: poster\ndescription: Poster\nexecution_mode: http\nurl: \"\"\ninputs:\n");
}

TEST(SkillsFolder, ValuesAYamlReaderWouldMisreadAreDoubleQuoted) {
  const struct {
    QString value;
    QString written;
  } cases[] = {
      // Plain values stay as typed.
      {"Look up the weather", "Look up the weather"},
      {"-x", "-x"},
      {"a:b", "a:b"},
      {"a#b", "a#b"},
      {"数据：工具", "数据：工具"},
      {"https://example.com/a?b=1#c", "https://example.com/a?b=1#c"},
      // Values that would be read otherwise.
      {"", "\"\""},
      {"line one\nline two", "\"line one\\nline two\""},
      {"- item", "\"- item\""},
      {"#tag", "\"#tag\""},
      {"key: value", "\"key: value\""},
      {"text #comment", "\"text #comment\""},
      {"\"quoted\" \\ back", "\"\\\"quoted\\\" \\\\ back\""},
      {"ends:", "\"ends:\""},
      {" padded", "\" padded\""},
      {"[list]", "\"[list]\""},
      {"tab\there", "\"tab\\there\""},
      // Text a reader would take for a null, a boolean, a number or a date.
      {"123", "\"123\""},
      {"true", "\"true\""},
      {"False", "\"False\""},
      {"null", "\"null\""},
      {"~", "\"~\""},
      {"yes", "\"yes\""},
      {"off", "\"off\""},
      {"1.5", "\"1.5\""},
      {"-12", "\"-12\""},
      {"1e3", "\"1e3\""},
      {"0x1F", "\"0x1F\""},
      {"1_000", "\"1_000\""},
      {".inf", "\".inf\""},
      {"1:20", "\"1:20\""},
      {"2024-05-01", "\"2024-05-01\""},
      // Text that only starts like one stays plain.
      {"123abc", "123abc"},
      {"v1.2.3", "v1.2.3"},
      {"trueish", "trueish"},
      {"1.2.3", "1.2.3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SkillsFolder::yamlValue(c.value), c.written) << c.value.toStdString();
  // An id of digits is a quoted name; `required` stays the boolean it is meant as.
  SkillDefinition numbered = weatherReport();
  numbered.id = "123";
  const QByteArray numberedYaml = SkillsFolder::skillYaml(numbered);
  EXPECT_TRUE(numberedYaml.startsWith("name: \"123\"\n")) << numberedYaml.toStdString();
  EXPECT_TRUE(numberedYaml.contains("    required: true\n")) << numberedYaml.toStdString();

  SkillDefinition multiLine = weatherReport();
  multiLine.description = "Two lines:\nsecond";
  multiLine.parameters.clear();
  EXPECT_EQ(SkillsFolder::skillYaml(multiLine), QByteArray("name: weather-report\n"
                                                           "description: \"Two lines:\\nsecond\"\n"
                                                           "execution_mode: command\n"
                                                           "command: bash run.sh\n"));
  // The loaded-skill list reads such a description back as it was typed.
  const QString folder = SkillsFolder::skillPath("weather-report");
  ASSERT_TRUE(writeSkillFile(folder + "/skill.yaml", SkillsFolder::skillYaml(multiLine)));
  EXPECT_EQ(SkillsFolder::readDescription(folder), QString("Two lines:\nsecond"));
  // Every character written escaped reads back as itself.
  multiLine.description = QString::fromUtf16(u"q\"b\\s\nn\rr\tt\u0085N\u2028L\u2029P\u0001u");
  ASSERT_TRUE(writeSkillFile(folder + "/skill.yaml", SkillsFolder::skillYaml(multiLine)));
  EXPECT_EQ(SkillsFolder::readDescription(folder), multiLine.description);
  EXPECT_EQ(SkillsFolder::readDescription(SkillsFolder::skillPath("missing")), std::nullopt);
}

TEST(SkillsFolder, RunScriptGetsAShebangOnlyWhenItHasNone) {
  EXPECT_EQ(SkillsFolder::runScript("echo $SKILL_CITY"), "#!/bin/bash\necho $SKILL_CITY");
  EXPECT_EQ(SkillsFolder::runScript("#!/usr/bin/env python3\nprint(1)\n"),
            "#!/usr/bin/env python3\nprint(1)\n");
}

TEST(SkillsFolder, InstalledSkillsAreVisibleFoldersHoldingSkillYaml) {
  EXPECT_TRUE(SkillsFolder::installedIds().isEmpty());  // no folder at all

  const QString root = SkillsFolder::path();
  ASSERT_TRUE(writeSkillFile(root + "/weather/skill.yaml", "name: weather\n"));
  ASSERT_TRUE(writeSkillFile(root + "/数据-工具/skill.yaml", "name: 数据-工具\n"));
  ASSERT_TRUE(writeSkillFile(root + "/no-definition/run.sh", "#!/bin/bash\n"));
  ASSERT_TRUE(writeSkillFile(root + "/.hidden/skill.yaml", "name: hidden\n"));
  ASSERT_TRUE(writeSkillFile(root + "/skill.yaml", "name: stray\n"));
  ASSERT_TRUE(writeSkillFile(root + "/nested/deeper/skill.yaml", "name: deeper\n"));

  EXPECT_EQ(SkillsFolder::installedIds(), (QSet<QString>{"weather", "数据-工具"}));
}

}  // namespace
