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
