#include "office/OfficeTemplates.h"

#include <QFile>

QHash<QString, QByteArray> blankOfficeTemplates() {
  QHash<QString, QByteArray> templates;
  for (const char* kind : {"docx", "xlsx", "pptx"}) {
    QFile file(QStringLiteral(":/office-templates/blank.") + QLatin1String(kind));
    if (file.open(QIODevice::ReadOnly)) templates.insert(QLatin1String(kind), file.readAll());
  }
  return templates;
}
