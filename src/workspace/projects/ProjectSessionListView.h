#pragma once

#include "chat/sessions/Conversation.h"
#include "chat/sessions/ProjectContainer.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class NewSessionTile;
class ProjectFilesPopover;
class ProjectFilesStore;
class ProjectMemorySheet;
class ProjectSessionRow;
class QLabel;
class KitButton;
class KitConfirmSheet;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SpinnerView;
struct ProjectViewEnvironment;

// The page of one project: its name and folder, the files and memory entries, the tile that
// starts a session in it and its sessions. The first frame comes from the project's session-
// list file; the service's list replaces it when it arrives (only the newest load's).
class ProjectSessionListView : public QWidget {
  Q_OBJECT

 public:
  ProjectSessionListView(ProjectViewEnvironment& env, QString projectId, QWidget* parent = nullptr);
  ~ProjectSessionListView() override;

  const QString& projectId() const { return projectId_; }
  std::optional<ProjectContainer> project() const;
  // The project's folder when this computer bound or allowed it (none: none).
  std::optional<QString> localFolder() const;
  const Conversations& sessions() const { return sessions_; }
  bool isLoading() const { return isLoading_; }
  bool isCreatingSession() const { return isCreatingSession_; }
  ProjectFilesStore& filesStore() { return *filesStore_; }
  QList<ProjectSessionRow*> rows() const;
  NewSessionTile* tile() const { return tile_; }
  ProjectFilesPopover* filesPopover() const;
  ProjectMemorySheet* memorySheet() const;
  QString headerTitle() const;
  QString folderText() const;
  QString emptyText() const;
  bool showsFilesPill() const;
  QString filesPillText() const;

  // The main window's controls lie over the header's trailing corner when `trailing` is not
  // zero: the pills end before that room.
  Q_INVOKABLE void setWindowControlsInset(int leading, int trailing);

  // The home folder that paths are shown against (default: the user's).
  void setHomeFolder(const QString& home) { home_ = home; }
  // "~" and the rest for a path below `home`, else the path.
  static QString displayPath(const QString& path, const QString& home);

  void loadSessions();
  void startNewSession();
  void selectSession(const Conversation& session);
  void detachSession(const QString& sessionId);
  // Asks first; the session goes only when the user confirms.
  KitConfirmSheet* deleteSession(const QString& sessionId);
  void renameSession(const QString& sessionId, const QString& title);
  void openFolderInFinder();
  void toggleFiles();
  ProjectMemorySheet* showMemory();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Lists the bound folder's files and asks for its criteria check.
  void useLocalFolder();
  void appear();
  void applyFetchedSessions(const std::optional<Conversations>& fetched, int generation);
  void removeSession(const QString& sessionId);
  void saveList();
  void refreshHeader();
  void refreshList();
  void refreshRowStates();
  void applyTheme();
  void closeIfProjectGone();
  QColor brand() const;
  QColor accentSoft() const;
  QColor muted() const;

  ProjectViewEnvironment& env_;
  QString projectId_;
  QString home_;
  Conversations sessions_;
  bool isLoading_ = false;
  bool isCreatingSession_ = false;
  int loadGeneration_ = 0;
  bool appeared_ = false;
  std::optional<QString> lastFolder_;
  ProjectFilesStore* filesStore_;

  QLabel* iconTile_;
  QLabel* title_;
  KitButton* folderButton_;
  QToolButton* filesPill_;
  QToolButton* memoryPill_;
  QWidget* header_ = nullptr;
  NewSessionTile* tile_;
  QScrollArea* scroll_;
  QVBoxLayout* listLayout_;
  QVBoxLayout* rowsBox_;
  QLabel* caption_;
  SpinnerView* spinner_;
  QWidget* empty_;
  QList<QPointer<ProjectSessionRow>> rows_;
  QPointer<ProjectFilesPopover> popover_;
  QPointer<ProjectMemorySheet> sheet_;
  QPointer<KitConfirmSheet> deleteBox_;
};
