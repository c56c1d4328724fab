#include "core/OfficeEditorKind.h"

#include <QFileInfo>
#include <QHash>

std::optional<QString> officeEditorKind(const QString& path) {
  static const QHash<QString, QString> kinds = {
      {"docx", "docx"}, {"doc", "docx"}, {"dotx", "docx"},   {"xlsx", "xlsx"},
      {"xlsm", "xlsx"}, {"xls", "xlsx"}, {"md", "markdown"}, {"markdown", "markdown"},
      {"html", "html"}, {"htm", "html"}, {"pptx", "pptx"},   {"pdf", "pdf"},
      {"csv", "csv"},
  };
  const auto found = kinds.constFind(QFileInfo(path).suffix().toLower());
  if (found == kinds.constEnd()) return std::nullopt;
  return *found;
}

QString safeOfficeFileName(const QString& name, const QString& mediaType, const QString& urlPath) {
  QString file = QFileInfo(name.isEmpty() ? QStringLiteral("attachment") : name).fileName();
  if (file.isEmpty()) file = QStringLiteral("attachment");
  if (QFileInfo(file).suffix().isEmpty()) {
    static const QHash<QString, QString> byMediaType = {
        {"application/msword", "doc"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.template", "dotx"},
        {"application/vnd.ms-excel", "xls"},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
        {"application/vnd.ms-excel.sheet.macroenabled.12", "xlsm"},
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
        {"application/pdf", "pdf"},
        {"text/csv", "csv"},
        {"text/markdown", "md"},
        {"text/html", "html"},
    };
    const QString type = mediaType.split(u';', Qt::SkipEmptyParts).value(0).trimmed().toLower();
    QString extension = byMediaType.value(type);
    if (extension.isEmpty()) extension = QFileInfo(urlPath).suffix();
    extension = extension.toLower();
    static const QStringList office = {"docx", "doc", "dotx", "xlsx",     "xlsm", "xls", "pptx",
                                       "pdf",  "csv", "md",   "markdown", "html", "htm"};
    if (office.contains(extension)) file += u'.' + extension;
  }
  if (file == u"." || file == u"..") return QStringLiteral("attachment");
  return file;
}
