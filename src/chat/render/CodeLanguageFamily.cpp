#include "chat/render/CodeLanguageFamily.h"

#include <QHash>

namespace {

QSet<QString> codeKeywordSet(const char* words) {
  QSet<QString> set;
  for (const QString& word : QString::fromLatin1(words).split(u' ', Qt::SkipEmptyParts))
    set.insert(word);
  return set;
}

CodeLanguageFamily codeFamily(QStringList prefixes, bool blockComments, const char* words) {
  return {std::move(prefixes), blockComments ? QStringLiteral("/*") : QString(),
          blockComments ? QStringLiteral("*/") : QString(), codeKeywordSet(words)};
}

struct CodeFamilies {
  CodeLanguageFamily swift = codeFamily(
      {QStringLiteral("//")}, true,
      "func let var if else guard return struct class enum protocol extension import for in "
      "while switch case default try catch throw throws async await self init deinit static "
      "private public internal fileprivate open final lazy weak true false nil some any where "
      "as is do defer typealias");
  CodeLanguageFamily python = codeFamily(
      {QStringLiteral("#")}, false,
      "def class if elif else return import from as for in while try except finally raise with "
      "lambda yield async await pass break continue and or not is None True False self global "
      "nonlocal assert del");
  CodeLanguageFamily javascript = codeFamily(
      {QStringLiteral("//")}, true,
      "function const let var if else return class extends new for in of while switch case "
      "default try catch finally throw async await import export from this typeof instanceof "
      "true false null undefined interface type enum implements public private readonly static "
      "void delete yield");
  CodeLanguageFamily php = codeFamily(
      {QStringLiteral("//"), QStringLiteral("#")}, true,
      "function class public private protected static return if else elseif foreach for while "
      "switch case default try catch finally throw new use namespace extends implements "
      "interface trait echo true false null array const abstract final match");
  CodeLanguageFamily sql = codeFamily(
      {QStringLiteral("--")}, true,
      "select from where join left right inner outer on group order by having limit offset "
      "insert into values update set delete create table index alter drop and or not null as "
      "distinct union all case when then else end desc asc");
  CodeLanguageFamily shell = codeFamily(
      {QStringLiteral("#")}, false,
      "if then else elif fi for in do done while case esac function return export local echo "
      "cd sudo set source");
  CodeLanguageFamily json = codeFamily({}, false, "true false null");
  CodeLanguageFamily config = codeFamily({QStringLiteral("#")}, false, "true false null");
  CodeLanguageFamily cLike = codeFamily(
      {QStringLiteral("//")}, true,
      "func fun fn def class struct interface enum if else return for while switch case break "
      "continue import package public private protected static final const let var val new try "
      "catch throw throws true false null nil nullptr void int string bool double float "
      "override suspend mut impl");
  CodeLanguageFamily generic = codeFamily(
      {QStringLiteral("//"), QStringLiteral("#")}, true,
      "if else return for while function func def class import true false null nil const let "
      "var");
  QHash<QString, const CodeLanguageFamily*> byLabel;

  CodeFamilies() {
    const auto add = [this](const CodeLanguageFamily& family, const char* labels) {
      for (const QString& label : QString::fromLatin1(labels).split(u' '))
        byLabel.insert(label, &family);
    };
    add(swift, "swift");
    add(python, "python py");
    add(javascript, "javascript js typescript ts tsx jsx");
    add(php, "php");
    add(sql, "sql");
    add(shell, "bash sh shell zsh");
    add(json, "json");
    add(config, "yaml yml toml ini conf");
    add(cLike, "swiftui objc objective-c c cpp c++ java kotlin go rust cs csharp");
  }
};

}  // namespace

const CodeLanguageFamily& CodeLanguageFamily::forLabel(const QString& label) {
  static const CodeFamilies families;
  return *families.byLabel.value(label.toLower(), &families.generic);
}
