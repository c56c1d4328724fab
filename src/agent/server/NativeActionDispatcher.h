#pragma once

#include "agent/actions/OfficeAccess.h"
#include "agent/actions/ServiceAccess.h"
#include "agent/actions/SidePanelAccess.h"
#include "chat/engine/LocalActionDispatcher.h"
#include "chat/engine/NativeFolderBinding.h"
#include "core/Port.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QHostAddress;
struct BrowserTakeoverAccess;
struct ComputerUse;

// The one entry of every local action of the agent, from the chat engine's tool calls (with
// the calling session's binding) and from the local action server (with none: the folder the
// current chat session authorised). It binds the call to its folder scope, runs the action of
// that name and answers one JSON object. Calls run on the caller's thread, several at once;
// the authorised folder and the desktop's collaborators are the shared state, under one lock.
class NativeActionDispatcher : public LocalActionDispatcher {
 public:
  // Told, on the thread that changed it and outside the lock, of every new authorised folder
  // (none included): the criteria extraction and the folder watcher follow it.
  using FolderChanged = std::function<void(const std::optional<QString>& folder)>;

  explicit NativeActionDispatcher(FolderChanged onAuthorizedFolderChanged = {});

  QByteArray dispatchAction(const QString& action, const QJsonObject& body,
                            const NativeFolderBinding& binding) override;
  // Without a binding the call is bound to the authorised folder.
  QByteArray dispatch(const QString& action, const QJsonObject& arguments,
                      const std::optional<NativeFolderBinding>& binding);

  // Whether `action` names an action of the table.
  static bool knowsAction(const QString& action);

  // The folder the current chat session may touch; an empty text counts as none.
  void setAuthorizedFolder(const std::optional<QString>& folder);
  std::optional<QString> authorizedFolder() const;
  // The binding of calls that come without one: the authorised folder, or a refusal when the
  // current session has none (the home folder is never granted by default).
  NativeFolderBinding currentFolderBinding() const;

  // The desktop the screen, input and application actions drive; until given they refuse.
  void setComputerUse(std::shared_ptr<const ComputerUse> computerUse);
  // The areas above the actions that answer their questions; the app binds each at start-up.
  // Unbound, each is its null access: the office tool is looked for beside the program and no
  // editor counts as open, the outward and device actions refuse, and the panel actions answer
  // that there is no side panel.
  using OfficePort = Port<const OfficeAccess, NullOfficeAccess>;
  using ServicePort = Port<const ServiceAccess, NullServiceAccess>;
  using SidePanelPort = Port<const SidePanelAccess, NullSidePanelAccess>;
  // The office tool and the open editors the office actions work with.
  OfficePort& office() { return office_; }
  // The service client and notifier of the upload, Feishu and notification actions.
  ServicePort& service() { return service_; }
  // The side panel the tab actions open and close tabs in.
  SidePanelPort& sidePanel() { return sidePanel_; }
  // At teardown, before the client and the notifier go: calls that start later (on any thread)
  // find the service unbound.
  void releaseService();
  // The browser extension's bridge, for takeover requests and launched browsers.
  void setBrowserTakeover(std::shared_ptr<const BrowserTakeoverAccess> browser);
  // Which addresses downloads may reach; public ones only until told otherwise.
  using AddressCheck = std::function<bool(const QHostAddress&)>;
  void setDownloadAddressCheck(AddressCheck check);

 private:
  std::shared_ptr<const ComputerUse> computerUse() const;
  std::shared_ptr<const OfficeAccess> officeAccess() const;
  AddressCheck downloadAddressCheck() const;
  std::shared_ptr<const ServiceAccess> serviceAccess() const;
  std::shared_ptr<const BrowserTakeoverAccess> browserTakeover() const;
  std::shared_ptr<const SidePanelAccess> sidePanelAccess() const;

  mutable std::mutex folderLock_;  // the authorised folder, the desktop and the service
  std::shared_ptr<const ComputerUse> computerUse_;
  OfficePort office_{"localActions.office"};
  AddressCheck downloadAddressCheck_;
  ServicePort service_{"localActions.service"};
  std::shared_ptr<const BrowserTakeoverAccess> browser_;
  SidePanelPort sidePanel_{"localActions.sidePanel"};
  std::optional<QString> authorizedFolder_;
  FolderChanged onAuthorizedFolderChanged_;
};
