#include "workspace/skills/SkillsFolder.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace SkillsFolder {

QString path() {
  return Paths::home() + QStringLiteral("/.velto/skills");
}

QString skillPath(const QString& id) {
  return path() + QLatin1Char('/') + id;
}

bool isSingleComponent(const QString& id) {
  return !id.isEmpty() && id != QLatin1String(".") && id != QLatin1String("..") &&
         !id.contains(QLatin1Char('/')) && !id.contains(QChar(0));
}

QSet<QString> installedIds() {
  QSet<QString> ids;
  // Without QDir::Hidden the listing leaves out dot names and entries marked hidden.
  const QFileInfoList entries = QDir(path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries)
    if (QFileInfo::exists(entry.filePath() + QStringLiteral("/skill.yaml")))
      ids.insert(entry.fileName());
  return ids;
}

bool markInstalledFromStore(const QString& skillFolder, const QString& id, const QString& version) {
  return writeFileAtomically(
      skillFolder + QLatin1Char('/') + QLatin1String(storeMarkerName),
      QJsonDocument(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("version"), version}})
          .toJson(QJsonDocument::Compact));
}

QSet<QString> storeInstalledIds() {
  QSet<QString> ids;
  for (const QString& id : installedIds()) {
    const QFileInfo marker(skillPath(id) + QLatin1Char('/') + QLatin1String(storeMarkerName));
    if (marker.isFile() && !marker.isSymLink()) ids.insert(id);
  }
  return ids;
}

bool holdsUsersOwn(const QString& id) {
  const QFileInfo place(skillPath(id));
  if (!place.exists() && !place.isSymLink()) return false;
  if (!place.isDir() || place.isSymLink()) return true;
  const QFileInfo marker(place.filePath() + QLatin1Char('/') + QLatin1String(storeMarkerName));
  return !marker.isFile() || marker.isSymLink();
}

namespace {

bool keepsCharacter(char32_t first) {
  return first == U'-' || u_hasBinaryProperty(UChar32(first), UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(UChar32(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

QString skillIdFromTyped(const QString& typed) {
  const QString text = typed.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
  QString id;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  while (start < text.size()) {
    const qsizetype end = finder.toNextBoundary();
    const qsizetype stop = end < 0 ? text.size() : end;
    const QString cluster = text.mid(start, stop - start);
    if (!cluster.isEmpty() && keepsCharacter(cluster.toUcs4().constFirst())) id += cluster;
    start = stop;
  }
  return id;
}

namespace {

// The characters a double-quoted scalar writes as a backslash and a letter, and that letter;
// writing and reading both go by this table.
constexpr std::pair<char16_t, char16_t> kEscapes[] = {
    {u'"', u'"'},  {u'\\', u'\\'}, {u'\n', u'n'},  {u'\r', u'r'},
    {u'\t', u't'}, {0x85, u'N'},   {0x2028, u'L'}, {0x2029, u'P'},
};

// Characters a YAML reader treats as a line break or cannot take unescaped in a plain scalar.
bool isBreakOrControl(QChar c) {
  const char16_t u = c.unicode();
  return u < 0x20 || u == 0x7F || u == 0x85 || u == 0x2028 || u == 0x2029 || u == 0xFEFF;
}

// Plain text that a YAML reader takes for a null, a boolean, a number or a date rather than a
// string, under YAML 1.2 or the 1.1 forms that many readers still resolve (yes/no, on/off,
// 0o17, 1_000, 1:20, 2024-05-01).
bool readsAsTypedScalar(const QString& value) {
  static const QRegularExpression typed(QStringLiteral(
      "^(?:~|null|Null|NULL|true|True|TRUE|false|False|FALSE|yes|Yes|YES|no|No|NO|on|On|ON|off|"
      "Off|OFF|y|Y|n|N|<<|="
      "|[-+]?[0-9][0-9_]*"
      "|[-+]?0[oO]?[0-7_]+|[-+]?0[xX][0-9a-fA-F_]+|[-+]?0[bB][01_]+"
      "|[-+]?(?:[0-9][0-9_]*)?\\.[0-9_]*(?:[eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+"
      "|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\\.[0-9_]*)?"
      "|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN)"
      "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:[Tt ].*)?)$"));
  return typed.match(value).hasMatch();
}

bool needsQuotes(const QString& value) {
  // Nothing after the colon reads as a null, not as empty text.
  if (value.isEmpty()) return true;
  for (QChar c : value)
    if (isBreakOrControl(c)) return true;
  const QChar first = value.front();
  // Indicators that open something else wherever they stand first.
  if (QStringLiteral(",[]{}#&*!|>'\"%@`").contains(first)) return true;
  // "-", "?" and ":" only when a blank or the end follows ("-x" is plain, "- x" a list item).
  if ((first == QLatin1Char('-') || first == QLatin1Char('?') || first == QLatin1Char(':')) &&
      (value.size() == 1 || value.at(1) == QLatin1Char(' ')))
    return true;
  // A reader trims the blanks around a plain scalar.
  if (first == QLatin1Char(' ') || value.back() == QLatin1Char(' ')) return true;
  return value.contains(QLatin1String(": ")) || value.contains(QLatin1String(" #")) ||
         value.endsWith(QLatin1Char(':')) || readsAsTypedScalar(value);
}

QString doubleQuoted(const QString& value) {
  QString quoted = QStringLiteral("\"");
  for (QChar c : value) {
    const auto* escape =
        std::find_if(std::begin(kEscapes), std::end(kEscapes),
                     [c](const auto& entry) { return entry.first == c.unicode(); });
    if (escape != std::end(kEscapes))
      quoted += QLatin1Char('\\') + QChar(escape->second);
    else if (isBreakOrControl(c))
      quoted += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
    else
      quoted += c;
  }
  return quoted + QLatin1Char('"');
}

void line(QString& text, int indent, const char* key, const std::optional<QString>& value) {
  text += QString(indent, QLatin1Char(' ')) + QLatin1String(key) + QLatin1Char(':');
  if (value) text += QLatin1Char(' ') + yamlValue(*value);
  text += QLatin1Char('\n');
}

// A line whose value is meant as YAML typed it (a boolean), written as it stands.
void typedLine(QString& text, int indent, const char* key, bool value) {
  text += QString(indent, QLatin1Char(' ')) + QLatin1String(key) +
          (value ? QLatin1String(": true\n") : QLatin1String(": false\n"));
}

}  // namespace

QString yamlValue(const QString& value) {
  return needsQuotes(value) ? doubleQuoted(value) : value;
}

QByteArray skillYaml(const SkillDefinition& d) {
  using Mode = SkillDefinition::Mode;
  QString text;
  line(text, 0, "name", d.id);
  line(text, 0, "description", d.description.isEmpty() ? d.displayName : d.description);
  line(text, 0, "execution_mode",
       d.mode == Mode::command ? QStringLiteral("command") : QStringLiteral("http"));
  if (d.mode == Mode::command) {
    line(text, 0, "command", d.command.isEmpty() ? QStringLiteral("bash run.sh") : d.command);
  } else {
    line(text, 0, "url", d.url);
    if (d.method != QLatin1String("POST")) line(text, 0, "method", d.method);
  }
  if (!d.parameters.isEmpty()) line(text, 0, "inputs", std::nullopt);
  for (const SkillParameter& p : d.parameters) {
    if (p.name.isEmpty()) continue;
    line(text, 2, "- name", p.name);
    line(text, 4, "type", p.type);
    if (!p.description.isEmpty()) line(text, 4, "description", p.description);
    typedLine(text, 4, "required", p.required);
  }
  return text.toUtf8();
}

QByteArray runScript(const QString& script) {
  const QByteArray bytes = script.toUtf8();
  return bytes.startsWith("#!") ? bytes : QByteArrayLiteral("#!/bin/bash\n") + bytes;
}

namespace {

// The text of a double-quoted scalar as written by doubleQuoted (and the common escapes).
QString unquoted(const QString& quoted) {
  QString text;
  for (qsizetype i = 1; i + 1 < quoted.size(); ++i) {
    const QChar c = quoted.at(i);
    if (c != QLatin1Char('\\') || i + 2 >= quoted.size()) {
      text += c;
      continue;
    }
    const QChar escape = quoted.at(++i);
    const auto* known =
        std::find_if(std::begin(kEscapes), std::end(kEscapes),
                     [escape](const auto& entry) { return entry.second == escape.unicode(); });
    if (known != std::end(kEscapes)) {
      text += QChar(known->first);
    } else if (escape == QLatin1Char('u')) {
      bool ok = false;
      const ushort code = quoted.mid(i + 1, 4).toUShort(&ok, 16);
      if (ok) {
        text += QChar(code);
        i += 4;
      }
    } else {
      text += escape;
    }
  }
  return text;
}

}  // namespace

std::optional<QString> readDescription(const QString& skillFolder) {
  QFile file(skillFolder + QStringLiteral("/skill.yaml"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  const QLatin1String key("description:");
  for (QString entry : lines) {
    if (entry.endsWith(QLatin1Char('\r'))) entry.chop(1);
    if (!entry.startsWith(key)) continue;
    const QString value = entry.mid(key.size()).trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
      return unquoted(value);
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) &&
        value.endsWith(QLatin1Char('\'')))
      return value.mid(1, value.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    return value;
  }
  return std::nullopt;
}

}  // namespace SkillsFolder
