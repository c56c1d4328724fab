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

QString lastComponent(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

}  // namespace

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
