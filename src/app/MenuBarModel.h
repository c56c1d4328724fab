#pragma once

#include "state/ServiceStatus.h"

#include <QList>
#include <QString>

#include <optional>

// The menu of the menu-bar item as plain entries, from the values it shows: built anew at
// set-up, on every change of the five watched values and after the floating-window switch.
namespace MenuBarModel {

enum class Action {
  none,  // shown disabled
  toggleFloatingWindow,
  openMainWindow,
  openChatWindow,
  showSkillStatus,
  showPreferences,
  showAccessKeys,
  checkForUpdates,
  installUpdate,
  quit,
};

struct Entry {
  bool separator = false;
  QString title;
  QString key;  // a plain character used with Ctrl; empty for none
  Action action = Action::none;

  friend bool operator==(const Entry&, const Entry&) = default;
};

struct Inputs {
  // Without the app state the greeting, the update items and the health line are left out.
  bool hasState = false;
  std::optional<QString> userName;
  bool floatingWindowVisible = false;
  std::optional<QString> version;  // "—" when none
  bool updateReady = false;
  std::optional<QString> stagedVersion;
  bool updateAvailable = false;
  std::optional<QString> downloadingVersion;
  ServiceStatus localService = ServiceStatus::unknown;
  ServiceStatus remoteService = ServiceStatus::unknown;
};

QList<Entry> entries(const Inputs& inputs);
// The health line, none when nothing applies.
std::optional<QString> healthText(ServiceStatus local, ServiceStatus remote);

}  // namespace MenuBarModel
