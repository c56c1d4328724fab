#pragma once

#include <QList>
#include <QString>

// A note that an answer came from a free-form data query, and how it was obtained.
struct FreeformMeta {
  // One query behind the answer.
  struct Provenance {
    QString caption;
    QString timeRange;
    QString filters;
    qint64 rowCount = 0;
    bool permEnforced = false;  // the user's data permissions were applied

    friend bool operator==(const Provenance&, const Provenance&) = default;
  };

  QString tier;
  bool needsVerification = true;
  QList<Provenance> provenances;

  friend bool operator==(const FreeformMeta&, const FreeformMeta&) = default;
};
