#pragma once

#include "chat/composer/PersonaDocRef.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class ServiceEndpoint;

// What one search of the persona documents ended with: the documents found (and whether the
// service holds more), search not available to this caller, or a failure; the last two carry
// the text the popup shows.
struct PersonaDocSearchOutcome {
  enum class Kind { found, unavailable, failed };
  Kind kind = Kind::failed;
  QList<PersonaDocRef> documents;
  bool more = false;
  QString text;

  static PersonaDocSearchOutcome found(QList<PersonaDocRef> documents, bool more);
  static PersonaDocSearchOutcome unavailable(QString text);
  static PersonaDocSearchOutcome failed(QString text);
  // The outcome of an answer with HTTP `status` (0 without an HTTP reply) and `body`.
  static PersonaDocSearchOutcome classify(int status, const QByteArray& body);
};

// Searches the user's persona documents by file name. The composer's "@" popup asks through
// this, so a test or another store can stand in for the service.
class PersonaDocumentSearch {
 public:
  using Completion = std::function<void(const PersonaDocSearchOutcome&)>;
  virtual ~PersonaDocumentSearch() = default;
  // One exchange for `query` (possibly empty); `completion` runs once, on the main thread.
  virtual void search(const QString& query, Completion completion) = 0;
};

// The service's search: GET "/client/persona/documents/search" with "q" and "limit" 20, the
// common headers and a 15-second limit. It is not queued for replay on 401: a stale popup has
// no use for the answer after the next sign-in. Failures are logged (tag "PersonaDocRef").
class PersonaDocumentServiceSearch : public PersonaDocumentSearch {
 public:
  static constexpr int resultLimit = 20;

  PersonaDocumentServiceSearch(const ServiceEndpoint& endpoint, QNetworkAccessManager& session);
  void search(const QString& query, Completion completion) override;

 private:
  const ServiceEndpoint& endpoint_;
  QNetworkAccessManager& session_;
};
