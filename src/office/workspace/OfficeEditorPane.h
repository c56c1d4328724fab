#pragma once

#include <QPointer>
#include <QSplitter>
#include <QWidget>

#include <functional>

class OfficeEditor;
class OfficeWorkspace;
class QLabel;
class QMenu;
class QStackedLayout;
class QToolButton;

// The host of an editor's one web view. Each container decides at every layout, move and
// update whether it may hold the view now; taking it re-parents the view, never reloads it.
class OfficeWebContainer : public QWidget {
  Q_OBJECT

 public:
  OfficeWebContainer(OfficeWorkspace& workspace, OfficeEditor* editor, bool detached,
                     QWidget* parent = nullptr);
  ~OfficeWebContainer() override;

  bool holdsView() const;
  void mount();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void release();

  OfficeWorkspace& workspace_;
  QPointer<OfficeEditor> editor_;
  const bool detached_;
};

// One open editor: the header (mode, references, chat, more actions, the window button), the
// status line, the page or, for a side-panel pane whose document a window shows, a
// placeholder; in windows the document chat beside the page.
class OfficeEditorPane : public QSplitter {
  Q_OBJECT

 public:
  OfficeEditorPane(OfficeWorkspace& workspace, OfficeEditor* editor, bool detached,
                   QWidget* parent = nullptr);

  OfficeEditor* editor() const { return editor_; }
  bool detached() const { return detached_; }
  OfficeWebContainer* container() const { return container_; }
  bool showsPlaceholder() const;
  // The "更多文档操作" menu as it stands now.
  QMenu* moreActionsMenu() const { return more_; }

 private:
  void refresh();
  void rebuildMoreMenu();
  void runTask(const std::function<void(std::function<void(const QString& error)>)>& step);
  QWidget* makePlaceholder();

  OfficeWorkspace& workspace_;
  QPointer<OfficeEditor> editor_;
  const bool detached_;
  QLabel* mode_;
  QWidget* chatButton_;
  QToolButton* moreButton_;
  QMenu* more_;
  QMenu* history_ = nullptr;
  QLabel* status_;
  QWidget* cancelConversion_;
  QStackedLayout* body_;
  OfficeWebContainer* container_;
  QWidget* placeholder_;
  QPointer<QWidget> chatView_;
};
