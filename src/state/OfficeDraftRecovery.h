#pragma once

#include <QHash>
#include <QList>
#include <QString>

// Unsent messages handed back by the chat engine, by key, until the composer takes them back.
template <typename Attachment>
struct OfficeDraftRecovery {
  struct Entry {
    QString text;
    QList<Attachment> attachments;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  QHash<QString, Entry> entries;
};
