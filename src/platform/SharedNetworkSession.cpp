#include "platform/SharedNetworkSession.h"

#include <QNetworkAccessManager>

QNetworkAccessManager& sharedNetworkSession() {
  static QNetworkAccessManager* session = new QNetworkAccessManager();
  return *session;
}
