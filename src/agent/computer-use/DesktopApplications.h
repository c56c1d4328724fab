#pragma once

#include "agent/computer-use/DesktopApplication.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

struct DesktopWindow;

// The applications installed for this user, read from the desktop entries of the XDG
// application folders (earlier folders win for the same id), and the answers computer use
// asks of them: which application shows a window, and which one a name given by the agent
// stands for. Any thread; the list is read again when a folder changed.
class DesktopApplications {
 public:
  // `folders` are the "applications" folders, most important first.
  explicit DesktopApplications(QStringList folders);

  // $XDG_DATA_HOME/applications, then those of $XDG_DATA_DIRS (default /usr/local/share and
  // /usr/share).
  static QStringList defaultFolders();

  // Shown applications (not hidden, not NoDisplay), sorted by name.
  QList<DesktopApplication> list();

  // The application a window belongs to: by StartupWMClass, then by an id equal to its
  // class, then by its process's program.
  std::optional<DesktopApplication> forWindow(const DesktopWindow& window);

  // What a name given by the agent stands for: the candidates in order, each matched first
  // exactly then as the beginning of a name, regardless of case.
  struct Match {
    std::optional<DesktopApplication> application;
    // More than one application answered at the level that decided.
    QStringList ambiguous;
  };
  Match match(const QStringList& candidates);

  // Reads one desktop entry; none when it is not a shown application.
  static std::optional<DesktopApplication> readEntry(const QString& path, const QString& id);
  // The Exec value split like a shell would, without running one; field codes removed.
  static QStringList splitExec(const QString& exec);

 private:
  void refreshLocked();

  const QStringList folders_;
  std::mutex mutex_;
  QList<qint64> stamps_;
  bool loaded_ = false;
  QList<DesktopApplication> applications_;
};
