#pragma once

#include "chat/engine/LocalActionDispatcher.h"
#include "chat/engine/NativeFolderBinding.h"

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
struct OfficeAccess;
struct ServiceAccess;
struct SidePanelAccess;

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
  // The office tool and the open editors the office actions work with.
  void setOfficeAccess(std::shared_ptr<const OfficeAccess> office);
  // The service client and notifier of the upload, Feishu and notification actions.
  void setServiceAccess(std::shared_ptr<const ServiceAccess> service);
  // The browser extension's bridge, for takeover requests and launched browsers.
  void setBrowserTakeover(std::shared_ptr<const BrowserTakeoverAccess> browser);
  // The side panel the tab actions open and close tabs in.
  void setSidePanelAccess(std::shared_ptr<const SidePanelAccess> sidePanel);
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

  mutable std::mutex folderLock_;  // the authorised folder, the desktop and the office
  std::shared_ptr<const ComputerUse> computerUse_;
  std::shared_ptr<const OfficeAccess> office_;
  AddressCheck downloadAddressCheck_;
  std::shared_ptr<const ServiceAccess> service_;
  std::shared_ptr<const BrowserTakeoverAccess> browser_;
  std::shared_ptr<const SidePanelAccess> sidePanel_;
  std::optional<QString> authorizedFolder_;
  FolderChanged onAuthorizedFolderChanged_;
};
