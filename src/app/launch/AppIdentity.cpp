#include "app/launch/AppIdentity.h"

#include <QApplication>
#include <QIcon>
#include <QString>

namespace AppIdentity {

void apply(QApplication& app, const QString& version) {
  app.setApplicationName(QStringLiteral("Velto"));
  app.setApplicationVersion(version);
  QApplication::setDesktopFileName(QStringLiteral("velto"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/app-icon.svg")));
}

}  // namespace AppIdentity
