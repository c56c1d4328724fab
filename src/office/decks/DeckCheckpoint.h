#pragma once

#include "core/Background.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The page's checkpoint of an unfinished generation, "inflight.json" in a tenant's folder. The
// service reads four keys of it; the rest is the page's own and goes back to it unchanged.
// Writes and deletes run in the order asked on one serial queue, so a delete never overtakes
// an earlier write. Main thread, except the queued file work.
class DeckCheckpoint {
 public:
  static constexpr const char* fileName = "inflight.json";

  DeckCheckpoint();
  ~DeckCheckpoint();

  // The hint shown for a checkpoint object: 《title》规划中… or 《title》已完成 k/N 页.
  static QString describe(const QJsonObject& checkpoint);
  // The text read as one JSON object; anything else is none.
  static std::optional<QJsonObject> parse(const QString& text);
  // The file read as UTF-8 on the calling thread; none when it cannot be read.
  static std::optional<QString> read(const QString& path);

  void write(const QString& path, const QJsonObject& checkpoint);
  void remove(const QString& path);
  // Blocks until the queued file work is done; for tests and the app's end.
  void waitForIdle();

 private:
  SerialQueue io_;
};
