#pragma once

#include <QColor>
#include <QFrame>
#include <QPointer>

#include <functional>

class ProjectFilesStore;
class ProjectFileRow;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
struct ProjectViewEnvironment;

// The files of a project's bound folder as its host's store lists them: a header with the
// count, the files understood and a rescan button, then the rows, a spinner while the first
// walk runs, or the empty text. A popup window anchored below its host's button.
class ProjectFilesPopover : public QFrame {
  Q_OBJECT

 public:
  static constexpr int listMaxHeight = 340;

  ProjectFilesPopover(ProjectViewEnvironment& env, ProjectFilesStore& store, QString folder,
                      QColor brand, QColor accentSoft, std::function<void()> onSelect,
                      QWidget* parent = nullptr);

  // Shows the popover below `anchor`.
  void popUp(QWidget* anchor);
  void rescan();

  QList<ProjectFileRow*> rows() const;
  QString headerText() const;
  QString bodyText() const;
  bool showsSpinner() const;
  bool showsBadge() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void applyTheme();

  ProjectViewEnvironment& env_;
  ProjectFilesStore& store_;
  QString folder_;
  QColor brand_;
  QColor accentSoft_;
  std::function<void()> onSelect_;
  QLabel* title_;
  QLabel* badge_;
  QLabel* understood_;
  QToolButton* rescan_;
  QWidget* loading_;
  QLabel* empty_;
  QScrollArea* scroll_;
  QWidget* list_;
  QVBoxLayout* listLayout_;
  QLabel* truncatedNote_;
  QList<QPointer<ProjectFileRow>> rows_;
};
