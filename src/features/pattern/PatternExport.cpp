#include "features/pattern/PatternExport.h"

#include "core/AppLogger.h"
#include "core/LoggedText.h"
#include "platform/AtomicFile.h"

namespace PatternExport {

QString proposedFileName(const std::optional<QString>& designName) {
  QString name = designName.value_or(QStringLiteral("纸样"));
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  name.remove(QChar(0));
  return name + QStringLiteral(".svg");
}

std::optional<QString> writeSvg(const QString& path, const QString& svg) {
  AtomicWriteOptions options;
  // A file the user saves into a folder of theirs, readable as their other files are.
  options.newFile = AtomicWriteOptions::NewFile::userDefault;
  const std::optional<QString> failure = replaceFileAtomically(path, svg.toUtf8(), options);
  if (failure)
    AppLogger::shared().log(QStringLiteral("Pattern"), QStringLiteral("export failed ") + *failure,
                            AppLogger::Level::error);
  else
    AppLogger::shared().log(QStringLiteral("Pattern"),
                            QStringLiteral("exported svg to ") + LoggedText::path(path));
  return failure;
}

}  // namespace PatternExport
