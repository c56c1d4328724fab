#include "workspace/personas/PersonaLocalFilter.h"

#include "core/EnumRawText.h"
#include "platform/FolderEvents.h"

namespace {

// A file that passes has no reason.
constexpr EnumRawText::Table<PersonaLocalFilter::Verdict, 7> kReasonTexts = {{
    {PersonaLocalFilter::Verdict::hidden, "hidden"},
    {PersonaLocalFilter::Verdict::skippedDir, "skipped_dir"},
    {PersonaLocalFilter::Verdict::secret, "secret"},
    {PersonaLocalFilter::Verdict::officeTemp, "office_temp"},
    {PersonaLocalFilter::Verdict::unsupportedType, "unsupported_type"},
    {PersonaLocalFilter::Verdict::tooLarge, "too_large"},
    {PersonaLocalFilter::Verdict::empty, "empty"},
}};

bool isLineBreak(QChar c) {
  return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x0B) || c == QChar(0x0C) ||
         c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
}

QString escaped(QChar c) {
  static const QString meta = QStringLiteral(".+()[]{}|$^*?\\");
  return meta.contains(c) ? QStringLiteral("\\") + c : QString(c);
}

QString lastComponent(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

}  // namespace

PersonaGitIgnore PersonaGitIgnore::parse(const QString& base, const QString& text) {
  PersonaGitIgnore level{base, {}};
  QString line;
  const auto take = [&level](QString item) {
    while (item.endsWith(QLatin1Char(' ')) && !item.endsWith(QLatin1String("\\ "))) item.chop(1);
    if (item.isEmpty() || item.startsWith(QLatin1Char('#'))) return;
    Rule rule;
    rule.negated = item.startsWith(QLatin1Char('!'));
    if (rule.negated || item.startsWith(QLatin1String("\\!")) ||
        item.startsWith(QLatin1String("\\#")))
      item.remove(0, 1);
    rule.dirOnly = item.endsWith(QLatin1Char('/'));
    if (rule.dirOnly) item.chop(1);
    if (item.isEmpty()) return;
    rule.anchored = item.contains(QLatin1Char('/'));
    if (item.startsWith(QLatin1Char('/'))) item.remove(0, 1);
    if (item.isEmpty()) return;
    rule.pattern = item;
    rule.regex = globToRegex(item);
    rule.compiled = QRegularExpression(rule.regex);
    level.rules.append(rule);
  };
  for (const QChar c : text) {
    if (isLineBreak(c)) {
      take(std::exchange(line, {}));
    } else {
      line.append(c);
    }
  }
  take(line);
  return level;
}

QString PersonaGitIgnore::globToRegex(const QString& pattern) {
  QString out = QStringLiteral("^");
  const qsizetype n = pattern.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = pattern[i];
    if (c == QLatin1Char('*') && i + 1 < n && pattern[i + 1] == QLatin1Char('*')) {
      const bool boundary = i == 0 || pattern[i - 1] == QLatin1Char('/');
      if (i + 2 < n) {
        if (boundary && pattern[i + 2] == QLatin1Char('/')) {
          out += QStringLiteral("(?:.*/)?");
          i += 3;
        } else {
          out += QStringLiteral("[^/]*");
          i += 2;
        }
        continue;
      }
      out += boundary ? QStringLiteral(".*") : QStringLiteral("[^/]*");
      i = n;
      break;
    }
    if (c == QLatin1Char('*')) {
      out += QStringLiteral("[^/]*");
      ++i;
    } else if (c == QLatin1Char('?')) {
      out += QStringLiteral("[^/]");
      ++i;
    } else if (c == QLatin1Char('[')) {
      const qsizetype close = pattern.indexOf(QLatin1Char(']'), i + 1);
      if (close < 0 || close == i + 1) {
        out += QStringLiteral("\\[");
        ++i;
        continue;
      }
      QString body = pattern.mid(i + 1, close - i - 1);
      if (body.startsWith(QLatin1Char('!'))) body[0] = QLatin1Char('^');
      body.replace(QLatin1String("\\"), QLatin1String("\\\\"));
      out += QLatin1Char('[') + body + QLatin1Char(']');
      i = close + 1;
    } else if (c == QLatin1Char('\\')) {
      if (i + 1 < n) {
        out += escaped(pattern[i + 1]);
        i += 2;
      } else {
        out += QStringLiteral("\\\\");
        i = n;
      }
    } else {
      out += escaped(c);
      ++i;
    }
  }
  return out + QLatin1Char('$');
}

bool PersonaGitIgnore::isIgnored(const QString& path, bool isDirectory,
                                 const QList<PersonaGitIgnore>& levels) {
  bool ignored = false;
  for (const PersonaGitIgnore& level : levels) {
    QString relative = path;
    if (!level.base.isEmpty()) {
      const QString prefix = level.base + QLatin1Char('/');
      if (!path.startsWith(prefix)) continue;
      relative = path.mid(prefix.size());
    }
    const QString name = lastComponent(relative);
    bool matched = false;
    bool result = false;
    for (const Rule& rule : level.rules) {
      if (rule.dirOnly && !isDirectory) continue;
      if (!rule.compiled.isValid()) continue;
      if (rule.compiled.match(rule.anchored ? relative : name).hasMatch()) {
        matched = true;
        result = !rule.negated;
      }
    }
    if (matched) ignored = result;
  }
  return ignored;
}

namespace PersonaLocalFilter {

QString reasonText(Verdict verdict) {
  return EnumRawText::raw(kReasonTexts, verdict);
}

const QStringList& allowedExtensions() {
  static const QStringList set{"md",   "markdown", "txt",  "pdf",  "doc", "docx", "ppt",
                               "pptx", "xls",      "xlsx", "xlsm", "csv", "tsv",  "html",
                               "htm",  "rtf",      "odt",  "ods",  "odp"};
  return set;
}
const QStringList& secretExtensions() {
  static const QStringList set{"pem", "key", "p12", "pfx", "jks", "keystore", "kdbx", "ppk"};
  return set;
}
const QStringList& secretNamePrefixes() {
  static const QStringList set{"id_rsa", "id_dsa",      "id_ecdsa", "id_ed25519",
                               ".env",   "credentials", "secrets"};
  return set;
}
// The folder watch leaves the same folders unwatched.
const QStringList& skippedDirectoryNames() {
  return FolderEvents::dependencyFolderNames();
}

std::optional<QString> normalizeRelPath(const QString& path, QString* error) {
  const auto fail = [error](const QString& message) -> std::optional<QString> {
    if (error) *error = message;
    return std::nullopt;
  };
  QString text = path;
  text.replace(QLatin1Char('\\'), QLatin1Char('/'));
  text = text.normalized(QString::NormalizationForm_C);
  const QList<uint> scalars = text.toUcs4();
  const bool control = std::any_of(scalars.begin(), scalars.end(), [](uint s) { return s < 0x20; });
  if (text.startsWith(QLatin1Char('/')) || (scalars.size() > 1 && scalars[1] == ':') || control)
    return fail(QStringLiteral("相对路径不能是绝对路径，也不能含控制字符"));
  QStringList parts;
  for (const QString& part : text.split(QLatin1Char('/'))) {
    if (part.isEmpty() || part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) return fail(QStringLiteral("相对路径不能为空，也不能含 .."));
    parts.append(part);
  }
  if (parts.isEmpty()) return fail(QStringLiteral("相对路径不能为空，也不能含 .."));
  const QString joined = parts.join(QLatin1Char('/'));
  if (joined.toUcs4().size() > 1024) return fail(QStringLiteral("相对路径超过 1024 字"));
  return joined;
}

QString fileExtension(const QString& path) {
  QString name = lastComponent(path);
  qsizetype start = 0;
  while (start < name.size() && name[start] == QLatin1Char('.')) ++start;
  const QString rest = name.mid(start);
  const qsizetype dot = rest.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : rest.mid(dot + 1).toLower();
}

Verdict classify(const QString& path, qint64 size, qint64 sizeLimit) {
  const QStringList components = path.split(QLatin1Char('/'));
  const QString name = components.last();
  const QString extension = fileExtension(path);
  if (secretExtensions().contains(extension)) return Verdict::secret;
  const QString lowerName = name.toLower();
  for (const QString& prefix : secretNamePrefixes())
    if (lowerName.startsWith(prefix)) return Verdict::secret;
  for (const QString& component : components)
    if (component.startsWith(QLatin1Char('.'))) return Verdict::hidden;
  for (qsizetype i = 0; i + 1 < components.size(); ++i)
    if (skippedDirectoryNames().contains(components[i].toLower())) return Verdict::skippedDir;
  if (name.startsWith(QLatin1String("~$"))) return Verdict::officeTemp;
  if (!allowedExtensions().contains(extension)) return Verdict::unsupportedType;
  if (size < 1) return Verdict::empty;
  if (size > sizeLimit) return Verdict::tooLarge;
  return Verdict::ok;
}

bool isRelevantEventPath(const QString& relativePath) {
  if (relativePath.isEmpty()) return true;
  const QStringList components = relativePath.split(QLatin1Char('/'));
  for (qsizetype i = 0; i + 1 < components.size(); ++i) {
    if (components[i].startsWith(QLatin1Char('.')) ||
        skippedDirectoryNames().contains(components[i].toLower()))
      return false;
  }
  const QString last = components.last();
  if (last == QLatin1String(".gitignore")) return true;
  if (last.startsWith(QLatin1Char('.'))) return false;
  return !skippedDirectoryNames().contains(last.toLower());
}

}  // namespace PersonaLocalFilter
