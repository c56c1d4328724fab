#pragma once

#include "agent/server/ScopedPath.h"
#include "chat/engine/NativeFolderBinding.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

class QHostAddress;
class OfficeAccess;
class ServiceAccess;
class SidePanelAccess;
struct BrowserTakeoverAccess;
struct ComputerUse;

// One call of a local action as its family sees it: the arguments, the folder scope it is
// bound to and the canonical home folder, read once per call.
struct ActionCall {
  QString action;
  QJsonObject arguments;
  NativeFolderBinding binding;
  QString home;
  // Whose runs these are: the calling conversation with its folder, so what one conversation's
  // runs made is told apart from the user's own files (and another conversation's).
  QString owner;
  // The desktop's collaborators; none where the app gave none (the actions then refuse).
  std::shared_ptr<const ComputerUse> computerUse;
  // The office tool and editors; none: the tool beside the program and no open editor.
  std::shared_ptr<const OfficeAccess> office;
  // The service client and the notifier; none: the outward actions refuse.
  std::shared_ptr<const ServiceAccess> service;
  // The browser extension's bridge; none: no takeover can be offered.
  std::shared_ptr<const BrowserTakeoverAccess> browser;
  // The side panel the tab actions work on; none: they answer that there is none.
  std::shared_ptr<const SidePanelAccess> sidePanel;
  // Which addresses a download may connect to; none: public addresses only.
  std::function<bool(const QHostAddress&)> downloadAddressAllowed;

  // A path argument resolved against the scope (trimmed, relative paths joined on its folder).
  ScopedPath::Bound resolve(const QString& rawPath) const {
    return ScopedPath::resolveScopedPath(rawPath, binding, home);
  }
  // A path argument checked as given.
  ScopedPath::Bound check(const QString& path) const {
    return ScopedPath::checkPathInScope(path, binding, home);
  }
};
