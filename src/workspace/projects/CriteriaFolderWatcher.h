#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QThread;

// The folder path with "~" expanded and links resolved; a leading "/private/" loses its
// "/private", as the folder aliases of other desktops are written.
QString canonicalFolderPath(const QString& path);

// Watches the one folder the current chat session may touch and, once its documents have
// settled (`debounce` after the last relevant change), asks for an extraction run of it. Edits
// inside ".velto", in hidden places and of kinds extraction cannot read are not relevant. The
// watch, the filtering and the debounce live on the "criteria.watcher" thread.
class CriteriaFolderWatcher : public QObject {
  Q_OBJECT

 public:
  using Trigger = std::function<void(const QString& folder)>;
  static constexpr int defaultDebounceMSecs = 4000;

  explicit CriteriaFolderWatcher(Trigger trigger, int debounceMSecs = defaultDebounceMSecs,
                                 QObject* parent = nullptr);
  ~CriteriaFolderWatcher() override;

  // Points the watcher at `folder` (none or empty: stops); returns at once, from any thread.
  void watch(const std::optional<QString>& folder);

  static bool isRelevant(const QString& relativePath);
  // The path relative to `root` (both canonical), or none when it lies elsewhere.
  static std::optional<QString> relativeTo(const QString& root, const QString& path);

 signals:
  // The watch on a folder and every folder below it was made (or stopped: empty folder); for
  // observers and tests.
  void watching(const QString& folder);
  // A debounced fire: the folder, the relevant changes of the last batch and the first of them.
  void fired(const QString& folder, int count, const QString& first);

 private:
  class Worker;
  Trigger trigger_;
  QThread* thread_;
  Worker* worker_;
};
