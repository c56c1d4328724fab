#include "support/OpenedUrls.h"

#include <QDesktopServices>

OpenedUrls::OpenedUrls(const QString& scheme) : scheme_(scheme) {
  QDesktopServices::setUrlHandler(scheme_, this, "open");
}

OpenedUrls::~OpenedUrls() {
  QDesktopServices::unsetUrlHandler(scheme_);
}

void OpenedUrls::open(const QUrl& url) {
  urls.append(url);
}
