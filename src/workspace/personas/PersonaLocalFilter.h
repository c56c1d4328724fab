#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

// The ignore rules of one folder level: the ".gitignore" of the folder `base` (relative to the
// bound root, "" for the root), as anchored expressions.
struct PersonaGitIgnore {
  struct Rule {
    QString pattern;
    bool negated = false;
    bool dirOnly = false;
    bool anchored = false;
    QString regex;
    bool operator==(const Rule& other) const {
      return pattern == other.pattern && negated == other.negated && dirOnly == other.dirOnly &&
             anchored == other.anchored && regex == other.regex;
    }
    // Compiled once; a rule that does not compile never matches.
    QRegularExpression compiled;
  };

  QString base;
  QList<Rule> rules;
  bool operator==(const PersonaGitIgnore&) const = default;

  static PersonaGitIgnore parse(const QString& base, const QString& text);
  static QString globToRegex(const QString& pattern);
  // `levels` outermost first; the last matching rule of the innermost level that matched wins.
  static bool isIgnored(const QString& path, bool isDirectory,
                        const QList<PersonaGitIgnore>& levels);
};

// The fixed filter of relative paths: the key form, and what is never synchronised.
namespace PersonaLocalFilter {

enum class Verdict { hidden, skippedDir, secret, officeTemp, unsupportedType, tooLarge, empty, ok };
// The scanner's reason word; empty for ok.
QString reasonText(Verdict verdict);

const QStringList& allowedExtensions();
const QStringList& secretExtensions();
const QStringList& secretNamePrefixes();
const QStringList& skippedDirectoryNames();

// The key form of a relative path, or none with the reason in `error`.
std::optional<QString> normalizeRelPath(const QString& path, QString* error = nullptr);
QString fileExtension(const QString& path);
Verdict classify(const QString& path, qint64 size, qint64 sizeLimit);
// Whether a change at this path (relative to the root; "" is the root) can matter to a scan.
bool isRelevantEventPath(const QString& relativePath);

}  // namespace PersonaLocalFilter
