#include "chat/engine/FolderDigest.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/GraphemeCut.h"
#include "core/JsonRead.h"
#include "core/OfficeToolRun.h"
#include "core/TrimSpacesAndTabs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

// Digests of workbooks, documents and presentations, read by the office command-line tool that
// ships beside the program.

namespace {

std::optional<QJsonObject> officeDigestJSON(const std::optional<QString>& output) {
  if (!output) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(output->toUtf8());
  if (!document.isObject()) return std::nullopt;
  return document.object();
}

// The tool's location, looked up once per run.
const std::optional<QString>& officeDigestTool() {
  static const std::optional<QString> tool = FolderDigest::officeToolURL();
  return tool;
}

}  // namespace

QString FolderDigest::officeToolName() {
#if defined(Q_PROCESSOR_ARM_64)
  return QStringLiteral("dazozerar-linux-arm64");
#else
  return QStringLiteral("dazozerar-linux-x64");
#endif
}

std::optional<QString> FolderDigest::officeToolURL(const QString& resourceFolder) {
  if (resourceFolder.isEmpty()) return std::nullopt;
  const QDir folder(resourceFolder);
  for (const QString& candidate : {folder.filePath(QStringLiteral("dazozerar/") + officeToolName()),
                                   folder.filePath(officeToolName())}) {
    const QFileInfo info(candidate);
    if (info.isFile() && info.isExecutable()) return info.absoluteFilePath();
  }
  return std::nullopt;
}

std::optional<QString> FolderDigest::officeToolURL() {
  return officeToolURL(QCoreApplication::applicationDirPath());
}

std::optional<QString> FolderDigest::runOfficeTool(const QString& tool,
                                                   const QStringList& arguments) {
  return ::runOfficeTool(tool, arguments, ChatEngineTimings::officeToolTimeout);
}

QString FolderDigest::officeTextDigest(const QString& fullPath, const QString& label,
                                       int lineCount) {
  const std::optional<QString>& tool = officeDigestTool();
  if (!tool) return {};
  const std::optional<QString> output =
      runOfficeTool(*tool, {QStringLiteral("view"), fullPath, QStringLiteral("text"),
                            QStringLiteral("--max-lines"), QString::number(lineCount)});
  if (!output) return {};
  static const QRegularExpression breaks(
      QStringLiteral("\\r\\n|[\\n\\v\\f\\r\\x{85}\\x{2028}\\x{2029}]"));
  QStringList kept;
  for (const QString& raw : output->split(breaks)) {
    QString line = trimmedSpacesAndTabs(raw);
    if (line.isEmpty() || line.startsWith(QLatin1String("=== "))) continue;
    if (line.startsWith(u'[')) {
      const qsizetype close = line.indexOf(QLatin1String("] "));
      if (close >= 0) line = trimmedSpacesAndTabs(line.sliced(close + 2));
    }
    if (!line.isEmpty()) kept.append(line);
  }
  if (kept.isEmpty()) return {};
  const QString digest =
      label + QStringLiteral("：") +
      kept.first(std::min<qsizetype>(4, kept.size())).join(QStringLiteral(" / "));
  if (const std::optional<qsizetype> cut = GraphemeCut::prefixLength(digest, 100))
    return digest.first(*cut) + QStringLiteral("…");
  return digest;
}

QString FolderDigest::spreadsheetDigest(const QString& fullPath) {
  const std::optional<QString>& tool = officeDigestTool();
  if (!tool) return {};
  const std::optional<QJsonObject> outline =
      officeDigestJSON(runOfficeTool(*tool, {QStringLiteral("view"), fullPath,
                                             QStringLiteral("outline"), QStringLiteral("--json")}));
  if (!outline) return {};
  const std::optional<QJsonObject> data = JsonRead::object(*outline, QStringLiteral("data"));
  if (!data) return {};
  const std::optional<QJsonArray> sheetList = JsonRead::array(*data, QStringLiteral("sheets"));
  if (!sheetList || sheetList->isEmpty()) return {};
  QList<QJsonObject> sheets;
  for (const QJsonValue& sheet : *sheetList) {
    if (!sheet.isObject()) return {};
    sheets.append(sheet.toObject());
  }

  QStringList parts;
  for (qsizetype i = 0; i < sheets.size() && i < 3; ++i) {
    const QJsonObject& sheet = sheets.at(i);
    QString part = JsonRead::string(sheet, QStringLiteral("name")).value_or(QStringLiteral("?")) +
                   u' ' +
                   QString::number(JsonRead::integer(sheet, QStringLiteral("rows")).value_or(0)) +
                   QStringLiteral("行×") +
                   QString::number(JsonRead::integer(sheet, QStringLiteral("cols")).value_or(0)) +
                   QStringLiteral("列");
    const qint64 formulas = JsonRead::integer(sheet, QStringLiteral("formulas")).value_or(0);
    if (formulas > 0)
      part += QStringLiteral("、") + QString::number(formulas) + QStringLiteral("个公式");
    parts.append(part);
  }
  if (sheets.size() >= 4)
    parts.append(QStringLiteral("等 ") + QString::number(sheets.size()) + QStringLiteral(" 个表"));

  const QJsonObject& first = sheets.first();
  const std::optional<QString> name = JsonRead::string(first, QStringLiteral("name"));
  const qint64 cols = JsonRead::integer(first, QStringLiteral("cols")).value_or(0);
  if (name && cols > 0) {
    const QChar last = cols >= 6 ? u'F' : QChar(u'A' + int(cols) - 1);
    const std::optional<QJsonObject> header = officeDigestJSON(runOfficeTool(
        *tool, {QStringLiteral("get"), fullPath,
                u'/' + *name + QStringLiteral("/A1:") + last + u'1', QStringLiteral("--json")}));
    const std::optional<QJsonObject> headerData =
        header ? JsonRead::object(*header, QStringLiteral("data")) : std::nullopt;
    const std::optional<QJsonArray> results =
        headerData ? JsonRead::array(*headerData, QStringLiteral("results")) : std::nullopt;
    if (results && !results->isEmpty() && results->first().isObject()) {
      const std::optional<QJsonArray> children =
          JsonRead::array(results->first().toObject(), QStringLiteral("children"));
      QStringList texts;
      for (const QJsonValue& child : children.value_or(QJsonArray())) {
        const std::optional<QString> text =
            JsonRead::string(child.toObject(), QStringLiteral("text"));
        if (!text) continue;
        const QString trimmed = trimmedSpacesAndTabs(*text);
        if (!trimmed.isEmpty()) texts.append(trimmed);
      }
      if (!texts.isEmpty())
        parts.append(QStringLiteral("表头：") + texts.join(u'/') +
                     (cols >= 7 ? QStringLiteral("…") : QString()));
    }
  }
  return parts.join(QStringLiteral("；"));
}
