#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/SidePanelServices.h"
#include "app/wiring/Office.h"

#include "agent/server/NativeAPIServer.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ChatMessage.h"
#include "chat/sessions/ConversationService.h"
#include "features/preview/ExcelPreviewView.h"
#include "features/preview/FilePreviewHosts.h"
#include "features/preview/FilePreviewPanel.h"
#include "features/preview/FilePreviewShell.h"
#include "features/preview/LocalHTMLView.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"
#include "ui/FolderPathSheet.h"
#include "web/WebProfile.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelTab.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace Wiring {

namespace {

// The tool names of the last message's steps, which tell whether the agent wrote a workbook.
QStringList lastMessageToolNames(const WebSocketChatService& engine) {
  QStringList names;
  const WebSocketChatService::Messages& messages = engine.messages();
  if (messages.isEmpty()) return names;
  for (const ThinkingStep& step : messages.last().thinkingSteps)
    if (step.toolName) names << *step.toolName;
  return names;
}

// A spreadsheet preview fed by the local action server with this launch's token; it reloads
// once a turn that wrote a workbook is over. Null where no web engine runs.
QWidget* makeSheetPreview(AppServices& services, const QString& path, bool showsHeader) {
  if (WebProfile::unavailableReason()) return nullptr;
  NativeAPIServer& server = services.actionServer();
  // Only the port our server listens on; none while it does not, and the preview says so.
  QUrl url;
  if (server.isListening()) {
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(server.port());
    url.setPath(QStringLiteral("/"));
  }
  auto* view = new ExcelPreviewView(path, showsHeader, {url, server.token()},
                                    sharedNetworkSession(), services.config(), services.theme());
  WebSocketChatService& engine = services.chatEngine();
  const auto follow = [view, &engine] {
    view->agentTurnChanged(engine.isPending(), lastMessageToolNames(engine));
  };
  QObject::connect(&engine, &WebSocketChatService::messagesChanged, view, follow);
  QObject::connect(view, &ExcelPreviewView::openFullFile, view, [](const QString& file) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
  });
  return view;
}

std::optional<QString> workingFolder(AppServices& services);

// What the preview panels ask of the app: closing goes to the side-panel tab with the container
// on, else to the app-wide previewed file; the desktop opens and reveals files.
class AppFilePreviewShell final : public QObject, public FilePreviewShell {
 public:
  explicit AppFilePreviewShell(AppServices& services) : services_(services) {}

  void closePreview(const QString& path) override {
    AppState& state = services_.state();
    if (!services_.sidePanelContainer()) {
      state.closeFilePreview();
      return;
    }
    if (SidePanelStore* store = &services_.features().sidePanel().store) store->closeFileTab(path);
    state.setPreviewZoomed(false);
    state.setPreviewSourceMode(false);
  }
  void revealInFileManager(const QString& path) override {
    FolderPathSheet::revealOrShow(path, nullptr);
  }
  void openWithDefaultApp(const QString& path) override {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  }
  QWidget* makeSpreadsheetView(const QString& path) override {
    return makeSheetPreview(services_, path, false);
  }
  QWidget* makeLocalHTMLView(const QString& path) override {
    if (WebProfile::unavailableReason()) return nullptr;
    auto* view = new LocalHTMLView;
    QObject::connect(view, &LocalHTMLView::openExternally, view,
                     [](const QUrl& url) { QDesktopServices::openUrl(url); });
    view->setPath(path);
    return view;
  }
  std::optional<QString> previewFolder() override { return workingFolder(services_); }

 private:
  AppServices& services_;
};

// One answering object per view, going with it: it holds nothing but the services.
template <typename View, typename... Arguments>
View* withPreviewShell(AppServices& services, Arguments&&... arguments) {
  auto* shell = new AppFilePreviewShell(services);
  auto* view = new View(std::forward<Arguments>(arguments)..., *shell);
  shell->setParent(view);
  return view;
}

// The folder previews are bounded by, as the side panel's store asks it: the opened project's,
// else the current session's.
std::optional<QString> workingFolder(AppServices& services) {
  SidePanelStore* store = &services.features().sidePanel().store;
  if (!store) return std::nullopt;
  return store->surroundings()->workingFolder();
}

std::optional<QString> visiblePreviewPath(AppServices& services) {
  AppState& state = services.state();
  SidePanelStore* store = &services.features().sidePanel().store;
  const bool container = services.sidePanelContainer();
  return FilePreviewHosts::visiblePreviewPath(
      container, container && store ? store->activeTabContext() : std::nullopt,
      state.previewFilePath(), container ? std::nullopt : workingFolder(services));
}

// Calls `follow` now and whenever what the split and the overlay show may change, while `host`
// lives; its panels look at their files again when a chat turn ends.
void followVisiblePath(AppServices& services, QWidget* host, const std::function<void()>& follow) {
  AppState& state = services.state();
  WebSocketChatService& engine = services.chatEngine();
  QObject::connect(&state, &AppState::previewFilePathChanged, host, follow);
  QObject::connect(&state, &AppState::openedProjectIdChanged, host, follow);
  QObject::connect(&engine, &WebSocketChatService::currentSessionIdChanged, host, follow);
  QObject::connect(&services.conversations(), &ConversationService::conversationsChanged, host,
                   follow);
  if (SidePanelStore* store = &services.features().sidePanel().store)
    QObject::connect(store, &SidePanelStore::changed, host, follow, Qt::QueuedConnection);
  QObject::connect(&engine, &WebSocketChatService::isPendingChanged, host, [host, &engine] {
    if (engine.isPending()) return;
    for (FilePreviewPanel* panel : host->findChildren<FilePreviewPanel*>()) panel->chatTurnEnded();
  });
  follow();
}

}  // namespace

QWidget* makeFilePreviewView(AppServices& services, const QString& viewName) {
  if (viewName == QLatin1String("ExcelPreviewView")) {
    const auto* excel = std::get_if<ThirdPanel::Excel>(&services.state().thirdPanel().value);
    return excel ? makeSheetPreview(services, excel->filePath, true) : nullptr;
  }
  if (viewName != QLatin1String("FilePreviewSplit")) return nullptr;
  auto* split = withPreviewShell<FilePreviewSplit>(services, services.state(), services.theme(),
                                                   services.settings());
  followVisiblePath(services, split, [&services, split = QPointer<FilePreviewSplit>(split)] {
    if (split) split->setVisiblePath(visiblePreviewPath(services));
  });
  return split;
}

void placeFilePreviewOverlay(AppServices& services, QWidget* layer) {
  auto* shell = new AppFilePreviewShell(services);
  auto* overlay = new FilePreviewOverlay(services.state(), services.theme(), *shell, layer);
  shell->setParent(overlay);
  auto* fill = new QVBoxLayout(layer);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(overlay);
  followVisiblePath(services, overlay,
                    [&services, overlay = QPointer<FilePreviewOverlay>(overlay)] {
                      if (overlay) overlay->setVisiblePath(visiblePreviewPath(services));
                    });
}

QWidget* makeFilePreviewTab(AppServices& services, const SidePanelTab& tab) {
  auto* panel = withPreviewShell<FilePreviewPanel>(services, tab.url, false, services.state(),
                                                   services.theme());
  WebSocketChatService& engine = services.chatEngine();
  QObject::connect(&engine, &WebSocketChatService::isPendingChanged, panel, [panel, &engine] {
    if (!engine.isPending()) panel->chatTurnEnded();
  });
  return panel;
}

QWidget* makeSpreadsheetTab(AppServices& services, const SidePanelTab& tab) {
  // A tab of its own shows the workbook's name above the sheet; inside a file panel the
  // panel's header does.
  return makeSheetPreview(services, tab.url, true);
}

}  // namespace Wiring
