#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// An attachment of a history message that is stored on the object store and still to be
// fetched; the history parser makes it, the attachment download fetches it after the merge.
struct PendingAttachmentDownload {
  QString msgId = {};  // the message the attachment belongs to
  QString url = {};    // the stored bytes, as the row gave the address
  QString mime = {};
  std::optional<QString> fileName = {};
  std::optional<QString> localPath = {};
  std::optional<qint64> size = {};
  std::optional<QStringList> rowAnchor = {};

  friend bool operator==(const PendingAttachmentDownload&,
                         const PendingAttachmentDownload&) = default;
};
