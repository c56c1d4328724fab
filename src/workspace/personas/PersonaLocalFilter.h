#pragma once

#include <QString>
#include <QStringList>

#include <optional>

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
