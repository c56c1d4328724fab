#include "app/AppServices.h"
#include "app/ShellHooks.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/WebSocketChatService.h"

#include "core/ConfigManager.h"
#include "core/OfficeEditorKind.h"
#include "office/OfficeAccountStore.h"
#include "office/OfficeFileIO.h"
#include "office/OfficeFiles.h"
#include "office/OfficePrivateClipboard.h"
#include "office/editor/OfficeEditor.h"
#include "office/editor/OfficeEditorView.h"
#include "state/AppState.h"
#include "ui/ThemeManager.h"
#include "web/WebDialogs.h"
#include "web/WebProfile.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// The editors open in this app and what they ask of it: the theme, recent files, the rule that
// two editors never write one file. The workspace proper (panes, windows, the open command)
// takes this over when it lands.
class AppOfficeEditors final : public QObject, public OfficeEditorWorkspace {
 public:
  explicit AppOfficeEditors(AppServices& services)
      : services_(services), io_(new OfficeFileIO(this)) {
    // The store announces a change before making it: look once it is made.
    connect(&SidePanelStore::shared(), &SidePanelStore::changed, this, [this] {
      QTimer::singleShot(0, this, [this] { dropClosedTabs(); });
    });
    connect(&services.theme(), &ThemeManager::themeChanged, this, [this] {
      for (OfficeEditor* editor : editors())
        editor->applyTheme([](OfficeOutcome<OfficeDone>) {});
    });
  }

  // The editor of a side-panel tab: the one it already has, else a new one. The editor lives
  // as long as its tab; the view only shows it.
  OfficeEditorView* viewFor(const SidePanelTab& tab, const PanelOwner& owner, const QString& path,
                            std::shared_ptr<OfficeEditorWorkspace> self) {
    for (const Entry& entry : std::as_const(entries_))
      if (entry.editor && !entry.editor->closed() && entry.owner == owner && entry.key == tab.key)
        return new OfficeEditorView(entry.editor);
    auto* editor = new OfficeEditor(
        path,
        OfficeEditor::Parts{services_.config(), services_.settings(), *io_, dialogs_,
                            WebProfile::shared(), std::move(self), nullptr, {}, nullptr,
                            clipboard_},
        this);
    entries_ << Entry{editor, owner, tab.key};
    return new OfficeEditorView(editor);
  }

  // Editors whose tab left its side panel end with it (the page keeps its recovery draft).
  void dropClosedTabs() {
    const SidePanelStore& store = SidePanelStore::shared();
    for (const Entry& entry : std::as_const(entries_)) {
      if (!entry.editor) continue;
      const auto state = store.states().constFind(entry.owner);
      if (state != store.states().constEnd() && state->tabWithKey(entry.key)) continue;
      entry.editor->teardown();
      entry.editor->deleteLater();
    }
  }

  QList<OfficeEditor*> editors() const {
    QList<OfficeEditor*> open;
    for (const Entry& entry : entries_)
      if (entry.editor && !entry.editor->closed()) open << entry.editor;
    return open;
  }

  bool isDarkMode() const override { return services_.theme().isDarkMode(); }
  bool isOpenInAnotherEditor(const OfficeEditor& editor, const QString& path) const override {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& other) {
      return other.editor && other.editor != &editor && !other.editor->closed() &&
             other.editor->path() == path;
    });
  }
  void recordRecent(const QString& path) override {
    OfficeRecentFiles::recordRecent(scope(), path);
  }
  void editorMoved(OfficeEditor& editor, const QString& previousPath) override {
    OfficeRecentFiles::moveFileTasks(scope(), previousPath, editor.path());
  }
  void forgetEditor(OfficeEditor& editor) override {
    entries_.removeIf([&](const Entry& entry) { return !entry.editor || entry.editor == &editor; });
  }

 private:
  OfficeScope scope() const { return officeScopedDefaults(services_.settings(), services_.config()); }

  AppServices& services_;
  OfficeFileIO* io_;
  // One for every editor of the app: a copy in one spreadsheet pastes into another.
  std::shared_ptr<OfficePrivateClipboard> clipboard_ = std::make_shared<OfficePrivateClipboard>();
  DesktopWebDialogs dialogs_;
  struct Entry {
    QPointer<OfficeEditor> editor;
    PanelOwner owner;
    QString key;
  };
  QList<Entry> entries_;
};

struct Holder : QObject {
  using QObject::QObject;
  std::shared_ptr<AppOfficeEditors> editors;
};

// The shipped page edits Markdown and HTML; the other kinds wait for their editors.
bool editsInShippedPage(const QString& path) {
  const std::optional<QString> kind = officeEditorKind(path);
  return kind == QLatin1String("markdown") || kind == QLatin1String("html");
}

// Made once, a child of the app state; every editor holds it too, so it outlives the last one.
std::shared_ptr<AppOfficeEditors> officeEditors(AppServices& services) {
  const QString name = QStringLiteral("officeEditors");
  if (auto* holder = dynamic_cast<Holder*>(services.state().findChild<QObject*>(name)))
    return holder->editors;
  auto* holder = new Holder(&services.state());
  holder->setObjectName(name);
  holder->editors = std::make_shared<AppOfficeEditors>(services);
  return holder->editors;
}

}  // namespace

namespace Wiring {

void wireOfficeEditor(AppServices& services) {
  ShellHooks& hooks = services.shellHooks();
  WebSocketChatService& engine = services.chatEngine();
  hooks.openFile = [&engine](const QString& path, std::function<void(const QString&)> done) {
    const OfficeOutcome<QString> checked = normalizedOfficePath(path);
    if (!checked.isOk()) return done(checked.error().message);
    if (!editsInShippedPage(checked.value())) return done(QStringLiteral("文档编辑器还不可用"));
    const std::optional<QString> session = engine.currentSessionId();
    if (!session) return done(QStringLiteral("请先打开一个对话，再打开文件"));
    SidePanelStore::shared().openFileTab(checked.value(), PanelOwner::session(*session));
    done(QString());
  };
}

QWidget* makeOfficeEditorView(AppServices& services, const SidePanelTab& tab,
                              const PanelOwner& owner) {
  const QUrl url(tab.url);
  const QString path = url.isLocalFile() ? url.toLocalFile() : tab.url;
  if (!editsInShippedPage(path) || WebProfile::unavailableReason()) return nullptr;
  const std::shared_ptr<AppOfficeEditors> editors = officeEditors(services);
  return editors->viewFor(tab, owner, path, editors);
}

QList<OfficeEditor*> openOfficeEditors(AppServices& services) {
  return officeEditors(services)->editors();
}

}  // namespace Wiring
