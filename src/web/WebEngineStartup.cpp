#include "web/WebEngineStartup.h"

#include "platform/WebEngineEnvironment.h"
#include "web/ShippedPages.h"

#include <QWebEngineProfile>

namespace WebEngineStartup {

void registerSchemes() {
  ShippedPages::registerScheme();
}

void prepare() {
  registerSchemes();
  WebEngineEnvironment::prepare();
}

QWebEngineProfile* makeProfile(const QString& storageName, QObject* parent) {
  QWebEngineProfile* made = nullptr;
  WebEngineEnvironment::whileEngineStarts([&] {
    made = storageName.isEmpty() ? new QWebEngineProfile(parent)
                                 : new QWebEngineProfile(storageName, parent);
  });
  return made;
}

}  // namespace WebEngineStartup
