#pragma once

#include "app/KeyCombo.h"
#include "core/ObservableField.h"

#include <QMap>
#include <QObject>

#include <memory>

// One bound shortcut: its action, its keys and the platform's reference of the registered
// key (none while unregistered).
struct HotkeyRegistration {
  HotkeyAction action = HotkeyAction::toggleWindow;
  KeyCombo keyCombo;
  std::shared_ptr<void> eventHotKey;
};

// The registry of global shortcuts. Nothing in the app makes one or binds a key: it has no
// operation that installs a keyboard handler, so no global shortcut is ever active.
class HotkeyManager : public QObject {
  Q_OBJECT
  VELTO_OBSERVABLE(bool, isEnabled, setIsEnabled, false)

 public:
  using QObject::QObject;
  // Removes the keyboard handler when one is installed, and says so.
  ~HotkeyManager() override;

  QMap<quint32, HotkeyRegistration> registrations;
  std::shared_ptr<void> eventHandler;
  quint32 nextHotkeyId = 1;
};
