#include "app/ShellTargets.h"

#include "app/URLSchemeRouter.h"

std::optional<QString> NoShellPersonas::routeForTab(const std::optional<QString>& tab) {
  return URLSchemeRouter::fallbackPersonaRoute(tab);
}

void NoShellDeck::exportTo(bool, const QString&, ExportCompletion done) {
  if (done) done(false, QStringLiteral("预览未就绪"));
}

QString NoShellAssetLibrary::webPath(const QList<QPair<QString, QString>>& items) {
  return URLSchemeRouter::fallbackAssetPath(items);
}
