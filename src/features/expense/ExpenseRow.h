#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// One picked invoice file on its way to recognition, or one whose upload failed.
struct ExpenseRow {
  enum class Status { processing, failed };

  QString id;
  Status status = Status::processing;
  QString fileName;
  std::optional<QString> reason;
  // The picked file, kept so that a failed row can be uploaded again.
  std::optional<QUrl> localFileURL;

  bool operator==(const ExpenseRow&) const = default;
};
