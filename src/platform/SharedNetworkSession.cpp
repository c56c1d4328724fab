#include "platform/SharedNetworkSession.h"

#include "platform/LoopbackTlsTrust.h"

#include <QNetworkAccessManager>

QNetworkAccessManager& sharedNetworkSession() {
  static QNetworkAccessManager* session = [] {
    auto* created = new QNetworkAccessManager();
    trustLoopbackPins(*created, loopbackPinsFromEnvironment());
    return created;
  }();
  return *session;
}
