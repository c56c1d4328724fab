// The .gitignore patterns as git reads them, one row per rule of gitignore(5), and the file
// read from a real folder.
#include "platform/GitIgnoreRules.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Row {
  const char* rules;  // the root's .gitignore
  const char* path;   // below the root
  bool folder;
  bool ignored;
};

TEST(GitIgnoreRulesTest, EachPatternRuleOfGitignoreHolds) {
  const QString root = QStringLiteral("/r");
  const Row rows[] = {
      // A name at any depth.
      {"*.log", "a.log", false, true},
      {"*.log", "deep/er/a.log", false, true},
      {"*.log", "a.logx", false, false},
      {"build", "x/y/build", false, true},
      // A trailing slash: folders only.
      {"build/", "build", true, true},
      {"build/", "build", false, false},
      {"build/", "src/build", true, true},
      // A leading slash anchors to the file's folder; so does a slash inside.
      {"/build", "build", true, true},
      {"/build", "src/build", true, false},
      {"doc/*.txt", "doc/a.txt", false, true},
      {"doc/*.txt", "doc/sub/a.txt", false, false},
      {"doc/*.txt", "x/doc/a.txt", false, false},
      // "!" brings back; the last pattern that matches decides.
      {"*.log\n!keep.log", "keep.log", false, false},
      {"*.log\n!keep.log", "other.log", false, true},
      {"!keep.log\n*.log", "keep.log", false, true},
      {"/*\n!/src", "docs", true, true},
      {"/*\n!/src", "src", true, false},
      {"/*\n!/src", "src/docs", true, false},
      {"*\n!*/", "folder", true, false},
      {"*\n!*/", "folder/file.md", false, true},
      // "**": leading, trailing and between slashes; elsewhere a plain "*".
      {"**/cache", "cache", true, true},
      {"**/cache", "a/b/cache", true, true},
      {"out/**", "out/x", false, true},
      {"out/**", "out/x/y", true, true},
      {"out/**", "out", true, false},
      {"a/**/b", "a/b", true, true},
      {"a/**/b", "a/x/y/b", true, true},
      {"a/**/b", "a/xb", true, false},
      {"foo**bar", "fooXbar", false, true},
      {"foo**bar", "foo/bar", false, false},
      // "*", "?" and brackets stop at a slash.
      {"fo?", "foo", false, true},
      {"fo?", "fo", false, false},
      {"a*b", "a/b", false, false},
      {"[abc].txt", "b.txt", false, true},
      {"[abc].txt", "d.txt", false, false},
      {"[!a]x", "bx", false, true},
      {"[!a]x", "ax", false, false},
      {"[a-c]z", "bz", false, true},
      {"[!a-c]x", "bx", false, false},
      {"[]]z", "]z", false, true},
      {"[[:digit:]]*.tmp", "1a.tmp", false, true},
      {"[[:digit:]]*.tmp", "a1.tmp", false, false},
      {"[abc", "a", false, false},
      {"[abc", "[abc", false, false},
      // Comments, blank lines, escapes and trailing blanks.
      {"# note\n\n   \n", "# note", false, false},
      {"*\n!\n/\n!/\r\n", "x", false, true},
      {"\\#hash", "#hash", false, true},
      {"\\!bang", "!bang", false, true},
      {"trail  ", "trail", false, true},
      {"trail\\ ", "trail ", false, true},
      {"trail\\ ", "trail", false, false},
      {"\\*star", "*star", false, true},
      {"\\*star", "xstar", false, false},
      // Case counts; Windows line ends and a byte-order mark are read through, and a carriage
      // return of its own is part of its line.
      {"README", "readme", false, false},
      {"*.bak\r\n*.o\r\n", "x.bak", false, true},
      {"a\rb", "a", false, false},
      {"\xEF\xBB\xBF*.o", "a.o", false, true},
      {"文档/", "文档", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.rules) + " ~ " + row.path);
    const QList<GitIgnoreRules::Level> levels{GitIgnoreRules::parse(root, row.rules)};
    EXPECT_EQ(
        GitIgnoreRules::ignores(levels, root + u'/' + QString::fromUtf8(row.path), row.folder),
        row.ignored);
  }
}

// A deeper .gitignore decides first, its patterns relative to its own folder; where it says
// nothing the one above decides.
TEST(GitIgnoreRulesTest, ADeeperFileDecidesBeforeTheOnesAbove) {
  const QList<GitIgnoreRules::Level> levels{
      GitIgnoreRules::parse(QStringLiteral("/r"), "*.txt\nonly\n"),
      GitIgnoreRules::parse(QStringLiteral("/r/sub"), "!notes.txt\n/anchored\n"),
  };
  const struct {
    const char* path;
    bool ignored;
  } rows[] = {
      {"/r/notes.txt", true},        {"/r/sub/notes.txt", false},  {"/r/sub/other.txt", true},
      {"/r/sub/anchored", true},     {"/r/sub/x/anchored", false}, {"/r/anchored", false},
      {"/r/sub/x/notes.txt", false}, {"/r/sub/only", true},        {"/rest/notes.txt", false},
      {"/r/subway/notes.txt", true},
  };
  for (const auto& row : rows)
    EXPECT_EQ(GitIgnoreRules::ignores(levels, QString::fromUtf8(row.path), false), row.ignored)
        << row.path;
}

// The file is read from the folder as it is: a link there is not followed, a pipe does not
// hold the reader, and no file means no pattern.
TEST(GitIgnoreRulesTest, TheFileIsReadOnlyWhenItIsARegularFile) {
  const QString folder = temporaryHome() + QStringLiteral("/Project");
  ASSERT_TRUE(QDir().mkpath(folder + "/linked"));
  ASSERT_TRUE(QDir().mkpath(folder + "/piped"));
  ASSERT_TRUE(QDir().mkpath(folder + "/none"));
  QFile file(folder + "/.gitignore");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("build/\n*.log\n");
  file.close();
  ASSERT_TRUE(QFile::link(folder + "/.gitignore", folder + "/linked/.gitignore"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/piped/.gitignore").constData(), 0600), 0);

  const GitIgnoreRules::Level level = GitIgnoreRules::read(folder);
  EXPECT_EQ(level.folder, folder);
  ASSERT_EQ(level.patterns.size(), 2);
  EXPECT_TRUE(level.patterns[0].foldersOnly);
  EXPECT_EQ(level.patterns[1].glob, "*.log");
  for (const char* sub : {"linked", "piped", "none"})
    EXPECT_TRUE(GitIgnoreRules::read(folder + u'/' + QString::fromLatin1(sub)).patterns.isEmpty())
        << sub;
}

}  // namespace
