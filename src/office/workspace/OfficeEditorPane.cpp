#include "office/workspace/OfficeEditorPane.h"

#include "core/Guarded.h"
#include "office/OfficeAccountStore.h"

#include "office/editor/OfficeEditor.h"
#include "office/workspace/OfficeDocumentChat.h"
#include "office/workspace/OfficeFileWorkspaceWindow.h"
#include "office/workspace/OfficePanels.h"
#include "office/workspace/OfficeWorkspace.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/ThemeManager.h"
#include "ui/UnavailableNotice.h"
#include "web/host/WebView.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

// --- the web view's host --------------------------------------------------------------------

OfficeWebContainer::OfficeWebContainer(OfficeWorkspace& workspace, OfficeEditor* editor,
                                       bool detached, QWidget* parent)
    : QWidget(parent), workspace_(workspace), editor_(editor), detached_(detached) {
  setObjectName(QStringLiteral("OfficeWebContainer"));
  connect(&workspace_, &OfficeWorkspace::placesChanged, this, &OfficeWebContainer::mount);
}

OfficeWebContainer::~OfficeWebContainer() {
  // The view belongs to its editor: hand it back instead of deleting it with this host.
  release();
}

bool OfficeWebContainer::holdsView() const {
  return editor_ && editor_->webView() && editor_->webView()->parentWidget() == this;
}

void OfficeWebContainer::release() {
  if (!holdsView()) return;
  WebView* web = editor_->webView();
  web->hide();
  web->setParent(nullptr);
}

void OfficeWebContainer::mount() {
  QWidget* top = window();
  const bool inWindow = top != this && top->isVisible();
  if (!editor_ || !workspace_.shouldMount(editor_, inWindow ? top : nullptr, detached_)) {
    release();
    return;
  }
  WebView* web = editor_->webView();
  if (!web) return;
  const bool arriving = web->parentWidget() != this;
  if (arriving) web->setParent(this);
  web->setGeometry(rect());
  web->show();
  // In a document window the document takes the keys as soon as it is shown, so the first click
  // into it types; a side-panel pane leaves the focus where the chat has it.
  if (arriving && detached_) web->setFocus(Qt::OtherFocusReason);
}

void OfficeWebContainer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  mount();
}

bool OfficeWebContainer::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) mount();
  return handled;
}

// --- the pane -------------------------------------------------------------------------------

namespace {

QToolButton* flatButton(const QString& text, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setText(text);
  return button;
}

}  // namespace

OfficeEditorPane::OfficeEditorPane(OfficeWorkspace& workspace, OfficeEditor* editor, bool detached,
                                   QWidget* parent)
    : QSplitter(Qt::Horizontal, parent),
      workspace_(workspace),
      editor_(editor),
      detached_(detached) {
  setObjectName(QStringLiteral("OfficeEditorPane"));
  setChildrenCollapsible(false);
  const Theme& theme = workspace_.theme().currentTheme();

  auto* main = new QWidget(this);
  main->setMinimumWidth(480);
  auto* column = kitColumn(main, {}, 0);

  auto* header = new QWidget(main);
  auto* row = kitRow(header, {8, 8, 8, 8}, 4);
  mode_ = new QLabel(header);
  mode_->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(mode_);
  row->addStretch(1);

  // "引用选区" is the page's own, in its bar beside the quote chips it keeps.
  auto* chat = flatButton(QStringLiteral("AI 对话"), header);
  chatButton_ = chat;
  connect(chat, &QToolButton::clicked, this, [this] {
    if (!editor_ || editor_->closed() || !editor_->isCurrentAccount()) return;
    if (detached_) return workspace_.setDocumentChatVisible(editor_, false);
    // The side panel's document is discussed in its chat task: its own, else a new one.
    runTask([this](std::function<void(const QString&)> finish) {
      workspace_.attach(editor_, false, std::nullopt, [finish](OfficeOutcome<OfficeDone> done) {
        finish(done.isOk() ? QString() : done.error().message);
      });
    });
  });
  row->addWidget(chat);

  moreButton_ = new QToolButton(header);
  moreButton_->setAutoRaise(true);
  moreButton_->setText(QStringLiteral("⋯"));
  moreButton_->setToolTip(QStringLiteral("更多文档操作"));
  moreButton_->setAccessibleName(QStringLiteral("更多文档操作"));
  moreButton_->setPopupMode(QToolButton::InstantPopup);
  more_ = new QMenu(moreButton_);
  moreButton_->setMenu(more_);
  connect(more_, &QMenu::aboutToShow, this, &OfficeEditorPane::rebuildMoreMenu);
  row->addWidget(moreButton_);

  auto* windowButton = new QToolButton(header);
  windowButton->setAutoRaise(true);
  windowButton->setIcon(Icons::icon(detached_ ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                              : QStringLiteral("arrow.up.forward.square"),
                                    theme.textSecondary, 16));
  windowButton->setToolTip(detached_ ? QStringLiteral("移回聊天侧栏")
                                     : QStringLiteral("在独立窗口打开"));
  windowButton->setAccessibleName(windowButton->toolTip());
  connect(windowButton, &QToolButton::clicked, this, [this] {
    if (!editor_) return;
    if (!detached_) return workspace_.openInIndependentWindow(editor_);
    runTask([this](std::function<void(const QString&)> finish) {
      workspace_.returnToSidePanel(editor_, [finish](OfficeOutcome<OfficeDone> done) {
        finish(done.isOk() ? QString() : done.error().message);
      });
    });
  });
  row->addWidget(windowButton);
  column->addWidget(header);

  status_ = new QLabel(main);
  status_->setObjectName(QStringLiteral("office-editor-status"));
  status_->setWordWrap(true);
  status_->setContentsMargins(6, 6, 6, 6);
  status_->setForegroundRole(QPalette::PlaceholderText);
  column->addWidget(status_);

  // Closing the tab ends the editor, and with it the conversion; the file stays as it was.
  cancelConversion_ = new QWidget(main);
  auto* cancelRow = new QHBoxLayout(cancelConversion_);
  cancelRow->setContentsMargins(6, 6, 6, 6);
  auto* cancel = flatButton(QStringLiteral("取消转换"), cancelConversion_);
  cancel->setObjectName(QStringLiteral("cancelConversion"));
  connect(cancel, &QToolButton::clicked, this, [this] {
    if (!editor_) return;
    const std::optional<OfficeWorkspace::Place> place = workspace_.placeOf(editor_);
    if (place && place->tabId) workspace_.store().closeTab(place->owner, *place->tabId);
  });
  cancelRow->addWidget(cancel);
  cancelRow->addStretch(1);
  column->addWidget(cancelConversion_);

  auto* body = new QWidget(main);
  body_ = new QStackedLayout(body);
  container_ = new OfficeWebContainer(workspace_, editor_, detached_, body);
  placeholder_ = makePlaceholder();
  body_->addWidget(container_);
  body_->addWidget(placeholder_);
  column->addWidget(body, 1);
  addWidget(main);

  connect(editor_, &OfficeEditor::changed, this, &OfficeEditorPane::refresh);
  connect(&workspace_, &OfficeWorkspace::placesChanged, this, &OfficeEditorPane::refresh);
  if (detached_)
    connect(&workspace_.documentChat(editor_), &OfficeDocumentChat::changed, this,
            &OfficeEditorPane::refresh);
  refresh();
}

bool OfficeEditorPane::showsPlaceholder() const {
  return body_->currentWidget() == placeholder_;
}

QWidget* OfficeEditorPane::makePlaceholder() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setSpacing(12);
  column->addStretch(1);
  auto* icon = new QLabel(box);
  icon->setPixmap(Icons::pixmap(QStringLiteral("arrow.up.forward.square"),
                                workspace_.theme().currentTheme().textSecondary, 32));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  auto* text = new QLabel(QStringLiteral("文档已在独立窗口打开"), box);
  text->setAlignment(Qt::AlignCenter);
  column->addWidget(text);
  auto* show = new QPushButton(QStringLiteral("显示文档窗口"), box);
  connect(show, &QPushButton::clicked, this, [this] {
    if (editor_) workspace_.bringWindowToFront(editor_);
  });
  auto* back = new QPushButton(QStringLiteral("移回聊天侧栏"), box);
  connect(back, &QPushButton::clicked, this, [this] {
    runTask([this](std::function<void(const QString&)> finish) {
      workspace_.returnToSidePanel(editor_, [finish](OfficeOutcome<OfficeDone> done) {
        finish(done.isOk() ? QString() : done.error().message);
      });
    });
  });
  for (QPushButton* button : {show, back}) {
    auto* line = new QHBoxLayout;
    line->addStretch(1);
    line->addWidget(button);
    line->addStretch(1);
    column->addLayout(line);
  }
  column->addStretch(1);
  return box;
}

void OfficeEditorPane::runTask(
    const std::function<void(std::function<void(const QString& error)>)>& step) {
  if (!editor_) return;
  step(guarded(this, [this](const QString& error) {
    // A failure becomes the editor's status; a success leaves the status as it is.
    if (!editor_ || error.isEmpty()) return;
    editor_->setStatus(error);
  }));
}

void OfficeEditorPane::refresh() {
  if (!editor_) return;
  mode_->setText(editor_->readOnly() ? QStringLiteral("只读") : QStringLiteral("本地编辑"));
  const bool chatShown = detached_ && workspace_.documentChat(editor_).visible();
  chatButton_->setVisible(!detached_ || !chatShown);
  // The line follows the editor: an opening that ends clears it.
  status_->setText(editor_->status());
  status_->setVisible(!editor_->status().isEmpty());
  cancelConversion_->setVisible(editor_->converting());

  const bool placeholder = !detached_ && workspace_.windowOf(editor_) != nullptr;
  body_->setCurrentWidget(placeholder ? placeholder_ : static_cast<QWidget*>(container_));
  container_->mount();

  if (chatShown && !chatView_) {
    OfficeDocumentChat& chat = workspace_.documentChat(editor_);
    QWidget* view = workspace_.neighbours()->documentChatView(chat);
    if (!view)
      view = new UnavailableNotice(UnavailableNotice::cannotOpenHere(QStringLiteral("文档对话")));
    view->setMinimumWidth(320);
    chatView_ = view;
    addWidget(view);
  } else if (!chatShown && chatView_) {
    delete chatView_;
  }
}

void OfficeEditorPane::rebuildMoreMenu() {
  more_->clear();
  if (!editor_) return;
  OfficeEditor* editor = editor_;
  const QSet<QString> commands = editor->commands();
  const bool loaded = editor->loaded();
  const auto task = [this](auto operation) {
    return [this, operation] {
      runTask([this, operation](std::function<void(const QString&)> finish) {
        if (!editor_) return;
        operation(editor_.data(), [finish](OfficeOutcome<OfficeDone> done) {
          finish(done.isOk() ? QString() : done.error().message);
        });
      });
    };
  };
  if (!detached_)
    more_->addAction(QStringLiteral("用新窗口打开"), this,
                     [this] { workspace_.openInIndependentWindow(editor_); });
  QAction* save = more_->addAction(QStringLiteral("保存"), this,
                                   task([](OfficeEditor* e, auto done) { e->save(false, done); }));
  save->setShortcut(QKeySequence::Save);
  save->setEnabled(loaded && !editor->readOnly() && commands.contains(QStringLiteral("export")));
  more_
      ->addAction(QStringLiteral("另存为…"), this,
                  task([](OfficeEditor* e, auto done) { e->save(true, done); }))
      ->setEnabled(loaded && commands.contains(QStringLiteral("export")));
  const bool readOnly = editor->readOnly();
  more_
      ->addAction(readOnly ? QStringLiteral("切换到编辑") : QStringLiteral("切换到只读"), this,
                  task([readOnly](OfficeEditor* e, auto done) { e->setMode(!readOnly, done); }))
      ->setEnabled(loaded && commands.contains(QStringLiteral("set_mode")));
  if (commands.contains(QStringLiteral("print")))
    more_->addAction(QStringLiteral("打印…"), this, task([](OfficeEditor* e, auto done) {
                       e->request(QStringLiteral("print"), {},
                                  [done](OfficeOutcome<QJsonObject> answer) {
                                    done(answer.isOk() ? OfficeOutcome<OfficeDone>(OfficeDone{})
                                                       : OfficeOutcome<OfficeDone>(answer.error()));
                                  });
                     }));
  if (commands.contains(QStringLiteral("export_xlsx_copy")))
    more_->addAction(QStringLiteral("导出 XLSX 副本…"), this,
                     task([](OfficeEditor* e, auto done) { e->exportXlsxCopy(done); }));
  more_->addAction(QStringLiteral("清除选区引用"), this, task([](OfficeEditor* e, auto done) {
                     e->clearReferences();
                     e->syncReferences(done);
                   }));
  more_->addAction(QStringLiteral("重新连接并恢复草稿"), this, [this] {
    if (editor_) editor_->reconnect();
  });
  more_->addAction(QStringLiteral("移到文件工作台"), this,
                   [this] { workspace_.moveToWorkspace(editor_); });
  if (detached_)
    more_->addAction(QStringLiteral("移回聊天侧栏"), this, [this] {
      runTask([this](std::function<void(const QString&)> finish) {
        workspace_.returnToSidePanel(editor_, [finish](OfficeOutcome<OfficeDone> done) {
          finish(done.isOk() ? QString() : done.error().message);
        });
      });
    });
  more_->addAction(QStringLiteral("新建文件任务"), this, task([this](OfficeEditor* e, auto done) {
                     workspace_.attach(e, true, std::nullopt, done);
                   }));
  // The submenu is no action of the menu's own: clear() would leave a new one behind each time.
  if (!history_) history_ = new QMenu(QStringLiteral("文件历史任务"), more_);
  history_->clear();
  more_->addMenu(history_);
  QMenu* history = history_;
  const QStringList tasks = OfficeRecentFiles::fileTasks(
      officeScopedDefaults(workspace_.settings(), workspace_.config()), editor->path());
  for (const QString& id : tasks)
    history->addAction(id, this, task([this, id](OfficeEditor* e, auto done) {
                         workspace_.attach(e, false, id, done);
                       }));
  more_->addAction(QStringLiteral("在文件管理器中显示"), this, [this] {
    if (editor_) workspace_.panels().reveal(editor_->path());
  });
  more_->addAction(QStringLiteral("用系统程序打开"), this, [this] {
    if (editor_) workspace_.panels().openWithSystem(editor_->path());
  });
}
