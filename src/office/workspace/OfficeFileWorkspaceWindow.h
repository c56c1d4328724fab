#pragma once

#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>

class OfficeEditor;
class OfficeWorkspace;
class QHBoxLayout;
class QScrollArea;
class QLabel;
class QStackedLayout;

// The tabs of one window: its editors left to right and the one shown.
class OfficeWorkspaceTabs : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  QList<OfficeEditor*> editors() const;
  OfficeEditor* active() const { return active_; }
  bool contains(const OfficeEditor* editor) const;

  // Appends the editor when absent; it becomes the shown tab either way.
  void add(OfficeEditor* editor);
  // Removes it; when it was shown, the first remaining tab is shown.
  void remove(OfficeEditor* editor);
  void setActive(OfficeEditor* editor);
  // Swaps the editor with its neighbour `step` (-1 or +1) away; the shown tab stays.
  void move(OfficeEditor* editor, int step);
  // Swaps the tab whose file is `path` with the tab of `target`.
  void swapDropped(const QString& path, OfficeEditor* target);
  // The next tab after the shown one, round the end (Ctrl-Tab).
  void showNext();

 Q_SIGNALS:
  void changed();

 private:
  int indexOf(const OfficeEditor* editor) const;

  QList<QPointer<OfficeEditor>> editors_;
  QPointer<OfficeEditor> active_;
};

// The one window class of editors outside the side panel: the file workspace (many tabs, the
// target of "移到文件工作台") or an independent window for one document. Closing runs the
// tabs' close sequence first; the window refuses the close while it runs.
class OfficeFileWorkspaceWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr const char* geometryKey = "Velto.Office.FileWorkspace";

  OfficeFileWorkspaceWindow(OfficeWorkspace& workspace, bool isFileWorkspace,
                            QWidget* parent = nullptr);
  ~OfficeFileWorkspaceWindow() override;

  OfficeWorkspaceTabs& model() { return model_; }
  bool isFileWorkspace() const { return isFileWorkspace_; }
  bool closing() const { return closing_; }
  bool closeAllowed() const { return closeAllowed_; }
  // Closes without the sequence (its tabs already left).
  void closeNow();
  void refreshTitle();
  // The tab strip's button of an editor (its title), for the keyboard-free paths.
  QWidget* tabButton(const OfficeEditor* editor) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void closeTab(OfficeEditor* editor);
  void runCloseSequence(QList<QPointer<OfficeEditor>> queue);
  void saveGeometryNow();

  OfficeWorkspace& workspace_;
  OfficeWorkspaceTabs model_;
  const bool isFileWorkspace_;
  bool closing_ = false;
  bool closeAllowed_ = false;
  QWidget* strip_;
  QScrollArea* scroller_ = nullptr;
  QHBoxLayout* tabsRow_;
  QStackedLayout* content_;
  QLabel* empty_;
  QPointer<QWidget> pane_;
  QList<QWidget*> tabs_;
  QList<QPair<QPointer<OfficeEditor>, QWidget*>> tabButtons_;
};
