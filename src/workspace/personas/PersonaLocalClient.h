#pragma once

#include "workspace/personas/PersonaLocalRecords.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class ServiceEndpoint;

// The persona-local endpoints under "/client/persona/local": one request function, with the
// common headers, a time-out, one log line per exchange, and no retry or 401 replay. Main thread;
// completions run there, never inside the call.
class PersonaLocalClient {
 public:
  using Completion = std::function<void(const PersonaLocalWire&)>;

  PersonaLocalClient(const ServiceEndpoint& endpoint, QNetworkAccessManager& session)
      : endpoint_(endpoint), session_(session) {}

  // `upload` (taken over) is the raw body when there is no JSON body. The reply, so that its
  // owner can cut it off; none when nothing was sent.
  QPointer<QNetworkReply> call(const QByteArray& method, const QString& path,
                               const std::optional<QJsonObject>& json, QIODevice* upload,
                               int timeoutSeconds, Completion completion) const;

  QPointer<QNetworkReply> listBindings(Completion completion) const;
  QPointer<QNetworkReply> createBinding(const QString& rootPath, const QString& deviceName,
                                        Completion completion) const;
  QPointer<QNetworkReply> postPlan(qint64 bindingId, const QJsonObject& body,
                                   Completion completion) const;
  // Streams the open file `file` (taken over) as the body.
  QPointer<QNetworkReply> uploadFile(qint64 bindingId, const QString& relativePath, QIODevice* file,
                                     Completion completion) const;

  // Everything but ASCII letters, digits and "-._~" as upper-case %XX of its UTF-8 bytes.
  static QString percentEncode(const QString& text);

 private:
  const ServiceEndpoint& endpoint_;
  QNetworkAccessManager& session_;
};
