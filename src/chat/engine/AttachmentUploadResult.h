#pragma once

#include <QHash>
#include <QString>

#include <optional>

// What uploading a turn's attachments came to, for one attachment or for all of them: the
// object-storage address of each uploaded attachment by its id, the storage quota's message,
// or a failure text with the service's detail when it gave one.
struct AttachmentUploadResult {
  enum class Kind { uploaded, quotaExceeded, failed };

  Kind kind = Kind::uploaded;
  QHash<QString, QString> uploaded;
  QString message;
  std::optional<QString> detail;

  static AttachmentUploadResult addresses(QHash<QString, QString> uploaded) {
    return {Kind::uploaded, std::move(uploaded), {}, std::nullopt};
  }
  static AttachmentUploadResult quotaExceeded(QString message) {
    return {Kind::quotaExceeded, {}, std::move(message), std::nullopt};
  }
  static AttachmentUploadResult failed(QString message,
                                       std::optional<QString> detail = std::nullopt) {
    return {Kind::failed, {}, std::move(message), std::move(detail)};
  }
};
