#include "office/workspace/OfficeFileWorkspaceWindow.h"

#include "core/Guarded.h"
#include "office/editor/OfficeEditor.h"
#include "office/workspace/OfficeEditorPane.h"
#include "office/workspace/OfficeFilesMenu.h"
#include "office/workspace/OfficeWindowFrame.h"
#include "office/workspace/OfficeWorkspace.h"
#include "platform/SettingsStore.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/ThemeManager.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace {

QString tabTitle(const OfficeEditor* editor) {
  return editor->title().isEmpty() ? QFileInfo(editor->path()).fileName() : editor->title();
}

}  // namespace

// --- tabs -----------------------------------------------------------------------------------

QList<OfficeEditor*> OfficeWorkspaceTabs::editors() const {
  QList<OfficeEditor*> list;
  for (const QPointer<OfficeEditor>& editor : editors_)
    if (editor) list << editor;
  return list;
}

int OfficeWorkspaceTabs::indexOf(const OfficeEditor* editor) const {
  for (int i = 0; i < editors_.size(); ++i)
    if (editors_[i] == editor) return i;
  return -1;
}

bool OfficeWorkspaceTabs::contains(const OfficeEditor* editor) const {
  return editor && indexOf(editor) >= 0;
}

void OfficeWorkspaceTabs::add(OfficeEditor* editor) {
  if (!contains(editor)) editors_ << editor;
  active_ = editor;
  Q_EMIT changed();
}

void OfficeWorkspaceTabs::remove(OfficeEditor* editor) {
  editors_.removeIf([&](const QPointer<OfficeEditor>& listed) { return listed == editor || !listed; });
  if (active_ == editor || !active_)
    active_ = editors_.isEmpty() ? nullptr : editors_.constFirst().data();
  Q_EMIT changed();
}

void OfficeWorkspaceTabs::setActive(OfficeEditor* editor) {
  if (active_ == editor) return;
  active_ = editor;
  Q_EMIT changed();
}

void OfficeWorkspaceTabs::move(OfficeEditor* editor, int step) {
  const int i = indexOf(editor);
  const int j = i + step;
  if (i < 0 || j < 0 || j >= editors_.size()) return;
  editors_.swapItemsAt(i, j);
  Q_EMIT changed();
}

void OfficeWorkspaceTabs::swapDropped(const QString& path, OfficeEditor* target) {
  int i = -1;
  for (int k = 0; k < editors_.size() && i < 0; ++k)
    if (editors_[k] && editors_[k]->path() == path) i = k;
  const int j = indexOf(target);
  if (i < 0 || j < 0 || i == j) return;
  editors_.swapItemsAt(i, j);
  Q_EMIT changed();
}

void OfficeWorkspaceTabs::showNext() {
  const QList<OfficeEditor*> list = editors();
  if (list.isEmpty()) return;
  const int i = std::max<int>(0, static_cast<int>(list.indexOf(active_.data())));
  active_ = list[(i + 1) % list.size()];
  Q_EMIT changed();
}

// --- the window -----------------------------------------------------------------------------

OfficeFileWorkspaceWindow::OfficeFileWorkspaceWindow(OfficeWorkspace& workspace,
                                                     bool isFileWorkspace, QWidget* parent)
    : QMainWindow(parent),
      workspace_(workspace),
      isFileWorkspace_(isFileWorkspace),
      strip_(new QWidget),
      tabsRow_(new QHBoxLayout),
      content_(new QStackedLayout),
      empty_(new QLabel(QStringLiteral("打开文件或将侧栏文件移入此工作台"))) {
  setObjectName(QStringLiteral("OfficeFileWorkspaceWindow"));
  setWindowTitle(QStringLiteral("文件工作台"));
  setMinimumSize(720, 480);

  auto* central = new QWidget;
  auto* column = kitColumn(central, {}, 0);

  auto* scroller = new QScrollArea;
  scroller_ = scroller;
  scroller->setWidgetResizable(true);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* bar = kitRow(strip_, {4, 4, 4, 4}, 2);
  tabsRow_->setSpacing(2);
  bar->addLayout(tabsRow_);
  auto* add = new OfficeFilesMenu(workspace_, true, std::nullopt, strip_);
  add->setToolTip(QStringLiteral("打开或新建文件"));
  bar->addWidget(add);
  bar->addStretch(1);
  scroller->setWidget(strip_);
  scroller->setFixedHeight(44);
  column->addWidget(scroller);

  auto* body = new QWidget;
  body->setLayout(content_);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setForegroundRole(QPalette::PlaceholderText);
  content_->addWidget(empty_);
  column->addWidget(body, 1);
  setCentralWidget(central);

  // The document keys: open, close the tab, next tab (also while the page has the focus).
  auto* openKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
  connect(openKey, &QShortcut::activated, this,
          [this] { workspace_.showOpenPanel(true, false); });
  auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
  connect(closeKey, &QShortcut::activated, this, [this] {
    if (OfficeEditor* active = model_.active(); active && model_.contains(active)) closeTab(active);
  });
  auto* nextKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
  connect(nextKey, &QShortcut::activated, this, [this] { model_.showNext(); });

  const QByteArray saved = workspace_.settings().value(QString::fromLatin1(geometryKey)).toByteArray();
  if (saved.isEmpty() || !restoreGeometry(saved)) {
    // 1200 × 850 centred, then fitted to the main window's frame or the screen.
    const std::optional<QRect> mainFrame = workspace_.neighbours()->mainWindowFrame();
    const QScreen* shown = mainFrame ? QGuiApplication::screenAt(mainFrame->center()) : nullptr;
    if (!shown) shown = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect area = shown ? shown->availableGeometry() : QRect();
    const QRect centred = area.isEmpty() ? QRect(0, 0, 1200, 850)
                                         : QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                                               QSize(1200, 850), area);
    setGeometry(placeOfficeWindow(centred, minimumSize(), mainFrame, area));
  }

  // The title follows the tabs after each change has been made.
  connect(&model_, &OfficeWorkspaceTabs::changed, this,
          [this] { QTimer::singleShot(0, this, [this] { refreshTitle(); }); });
  connect(&model_, &OfficeWorkspaceTabs::changed, this, &OfficeFileWorkspaceWindow::rebuild);
  connect(&workspace_, &OfficeWorkspace::placesChanged, this, [this] {
    if (pane_) {
      if (auto* pane = qobject_cast<OfficeEditorPane*>(pane_.data())) pane->container()->mount();
    }
  });
  rebuild();
}

OfficeFileWorkspaceWindow::~OfficeFileWorkspaceWindow() = default;

QWidget* OfficeFileWorkspaceWindow::tabButton(const OfficeEditor* editor) const {
  for (const auto& [listed, button] : tabButtons_)
    if (listed == editor) return button;
  return nullptr;
}

void OfficeFileWorkspaceWindow::rebuild() {
  for (QWidget* tab : std::as_const(tabs_)) {
    tabsRow_->removeWidget(tab);
    tab->hide();
    tab->deleteLater();
  }
  tabs_.clear();
  tabButtons_.clear();
  const Theme& theme = workspace_.theme().currentTheme();
  for (OfficeEditor* editor : model_.editors()) {
    auto* tab = new QWidget(strip_);
    tab->setObjectName(QStringLiteral("officeWorkspaceTab"));
    tab->setAutoFillBackground(model_.active() == editor);
    QPalette palette = tab->palette();
    palette.setColor(QPalette::Window, theme.selectionFill);
    tab->setPalette(palette);
    auto* row = kitRow(tab, {8, 4, 4, 4}, 4);
    auto* title = new QToolButton(tab);
    title->setAutoRaise(true);
    // Long names are cut short so that more tabs fit; the whole path is the tab's help.
    title->setText(title->fontMetrics().elidedText(tabTitle(editor), Qt::ElideMiddle, 180));
    title->setToolTip(editor->path());
    title->installEventFilter(this);
    title->setProperty("officePath", editor->path());
    title->setAcceptDrops(true);
    const QPointer<OfficeEditor> target(editor);
    connect(title, &QToolButton::clicked, this, [this, target] {
      if (!target) return;
      model_.setActive(target);
      if (const auto place = workspace_.placeOf(target); place && place->tabId)
        workspace_.store().activate(place->owner, *place->tabId);
    });
    title->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(title, &QWidget::customContextMenuRequested, this, [this, title, target](QPoint at) {
      if (!target) return;
      QMenu menu;
      menu.addAction(QStringLiteral("左移"), this, [this, target] { model_.move(target, -1); });
      menu.addAction(QStringLiteral("右移"), this, [this, target] { model_.move(target, +1); });
      menu.addAction(QStringLiteral("移到独立窗口"), this,
                     [this, target] { workspace_.openInIndependentWindow(target); });
      menu.exec(title->mapToGlobal(at));
    });
    auto* close = KitSymbolButton::closeButton(18, 8, QStringLiteral("关闭标签"),
                                               [this](KitSymbolButton::Look& look) {
                                                 const Theme& colours =
                                                     workspace_.theme().currentTheme();
                                                 look.colour = colours.textSecondary;
                                                 look.face = colours.hoverFill;
                                               },
                                               tab);
    connect(close, &QAbstractButton::clicked, this, [this, target] {
      if (target) closeTab(target);
    });
    row->addWidget(title);
    row->addWidget(close);
    tabsRow_->addWidget(tab);
    tabs_ << tab;
    tabButtons_ << qMakePair(target, static_cast<QWidget*>(title));
  }

  OfficeEditor* active = model_.active();
  // The strip scrolls with the active tab: however many tabs, the shown one is in view.
  for (const auto& [listed, button] : std::as_const(tabButtons_))
    if (listed == active) {
      QWidget* tab = button->parentWidget();
      QTimer::singleShot(0, this, [this, tab = QPointer<QWidget>(tab)] {
        if (tab) scroller_->ensureWidgetVisible(tab, 8, 0);
      });
    }
  auto* shown = qobject_cast<OfficeEditorPane*>(pane_.data());
  if (shown && shown->editor() == active) return;
  // A new pane for the new tab; the old pane lets the page go before it is taken.
  if (pane_) {
    content_->removeWidget(pane_);
    delete pane_;
  }
  if (active && model_.contains(active)) {
    pane_ = new OfficeEditorPane(workspace_, active, true);
    content_->addWidget(pane_);
    content_->setCurrentWidget(pane_);
  } else {
    content_->setCurrentWidget(empty_);
  }
}

void OfficeFileWorkspaceWindow::refreshTitle() {
  OfficeEditor* active = model_.active();
  if (active && model_.contains(active)) {
    setWindowTitle(QFileInfo(active->path()).fileName() + QStringLiteral("[*]"));
    setWindowFilePath(active->path());
    setWindowModified(active->dirty());
  } else {
    setWindowTitle(QStringLiteral("文件工作台"));
    setWindowFilePath(QString());
    setWindowModified(false);
  }
}

void OfficeFileWorkspaceWindow::closeTab(OfficeEditor* editor) {
  const QPointer<OfficeEditor> target(editor);
  workspace_.closeInWorkspace(editor, guarded(this, [this, target](bool closed) {
    if (closed && target) model_.remove(target);
  }));
}

void OfficeFileWorkspaceWindow::closeNow() {
  closeAllowed_ = true;
  close();
}

void OfficeFileWorkspaceWindow::saveGeometryNow() {
  workspace_.settings().setValue(QString::fromLatin1(geometryKey), saveGeometry());
}

void OfficeFileWorkspaceWindow::closeEvent(QCloseEvent* event) {
  if (closeAllowed_) {
    saveGeometryNow();
    event->accept();
    workspace_.windowClosed(this);
    return;
  }
  event->ignore();
  if (closing_) return;
  closing_ = true;
  QList<QPointer<OfficeEditor>> queue;
  for (OfficeEditor* editor : model_.editors()) queue << editor;
  QTimer::singleShot(0, this, [this, queue] { runCloseSequence(queue); });
}

void OfficeFileWorkspaceWindow::runCloseSequence(QList<QPointer<OfficeEditor>> queue) {
  while (!queue.isEmpty() && !queue.constFirst()) queue.removeFirst();
  if (queue.isEmpty()) {
    closeAllowed_ = true;
    close();
    closing_ = false;
    return;
  }
  const QPointer<OfficeEditor> editor = queue.takeFirst();
  workspace_.closeInWorkspace(editor, guarded(this, [this, editor, queue](bool closed) {
                                if (!closed) {
                                  closing_ = false;
                                  return;
                                }
                                // A closed editor leaves the strip now, so a refusal later leaves
                                // no dead tab behind.
                                if (editor) model_.remove(editor);
                                runCloseSequence(queue);
                              }));
}

void OfficeFileWorkspaceWindow::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    if (event->key() == Qt::Key_O) return workspace_.showOpenPanel(true, false);
    if (event->key() == Qt::Key_W && model_.active() && model_.contains(model_.active()))
      return closeTab(model_.active());
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
      model_.showNext();
      return;
    }
  }
  QMainWindow::keyPressEvent(event);
}

bool OfficeFileWorkspaceWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) workspace_.windowBecameKey(this);
  return QMainWindow::event(event);
}

bool OfficeFileWorkspaceWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QToolButton*>(watched);
  if (!button) return QMainWindow::eventFilter(watched, event);
  const QString path = button->property("officePath").toString();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      button->setProperty("pressedAt", static_cast<QMouseEvent*>(event)->position().toPoint());
      break;
    case QEvent::MouseMove: {
      const auto* move = static_cast<QMouseEvent*>(event);
      const QPoint from = button->property("pressedAt").toPoint();
      if (!(move->buttons() & Qt::LeftButton) ||
          (move->position().toPoint() - from).manhattanLength() < QApplication::startDragDistance())
        break;
      // The tab travels as its file's path in plain text.
      auto* drag = new QDrag(button);
      auto* mime = new QMimeData;
      mime->setText(path);
      drag->setMimeData(mime);
      drag->exec(Qt::MoveAction);
      return true;
    }
    case QEvent::DragEnter: {
      auto* enter = static_cast<QDragEnterEvent*>(event);
      if (enter->mimeData()->hasText()) enter->acceptProposedAction();
      else enter->ignore();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!drop->mimeData()->hasText()) return true;
      drop->acceptProposedAction();
      const QString dropped = drop->mimeData()->text();
      for (const auto& [editor, tab] : std::as_const(tabButtons_))
        if (tab == button && editor) {
          const QPointer<OfficeEditor> target = editor;
          QTimer::singleShot(0, this, [this, dropped, target] {
            if (target) model_.swapDropped(dropped, target);
          });
        }
      return true;
    }
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}
