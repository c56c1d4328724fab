#pragma once

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

// LibreOffice's program when it is installed with the module that reads files like `fileName`
// (Debian splits Writer, Calc and Impress into packages of their own); empty otherwise, so a
// read-back is skipped rather than failed on a machine that has only some of them.
inline QString libreOfficeReading(const QString& fileName) {
  const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (soffice.isEmpty()) return {};
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  QString module;
  if (suffix == QLatin1String("docx") || suffix == QLatin1String("doc") ||
      suffix == QLatin1String("odt"))
    module = QStringLiteral("libswlo.so");
  else if (suffix == QLatin1String("pptx") || suffix == QLatin1String("ppt") ||
           suffix == QLatin1String("odp"))
    module = QStringLiteral("libsdlo.so");
  else if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xls") ||
           suffix == QLatin1String("ods"))
    module = QStringLiteral("libsclo.so");
  if (module.isEmpty()) return soffice;
  const QDir program = QFileInfo(QFileInfo(soffice).canonicalFilePath()).dir();
  return program.exists(module) ? soffice : QString();
}
