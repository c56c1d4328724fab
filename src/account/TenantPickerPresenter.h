#pragma once

#include "account/TenantPickerSheet.h"
#include "api/Tenant.h"
#include "core/OwnerStamp.h"

#include <QObject>
#include <QPointer>

#include <functional>

class AppState;
class ConfigManager;
class ServerlessAPIClient;
class SettingsStore;
class ThemeManager;
class QWidget;

// When the main window shows the tenant picker: on coming on screen signed in and when the
// app turns signed in, unless the picker was completed once, a tenant code is configured, the
// sheet is up or the tenant list is being fetched. One tenant is switched to without a sheet;
// two or more show the sheet over `window`. A tenant list belongs to who asked for it: a reply
// or a sheet of a user who signed out since (or whose tenant changed) is dropped, and the next
// user's check sends a request of its own. Main thread.
class TenantPickerPresenter : public QObject {
  Q_OBJECT

 public:
  // The preference that a tenant was picked; a sign-out removes it.
  static inline const QString completedKey = QStringLiteral("tenant_picker_completed");

  TenantPickerPresenter(AppState& state, ServerlessAPIClient& client, ConfigManager& config,
                        SettingsStore& settings, const ThemeManager& theme, QWidget* window,
                        QObject* parent = nullptr);
  ~TenantPickerPresenter() override;

  void maybeShowTenantPicker();
  // The tenant list asked for by `owner`; dropped unless `owner` is still signed in.
  void handleTenantList(const QList<Tenant>& tenants, const OwnerStamp& owner);

  // Whether a tenant list asked for by who is signed in now is still awaited.
  bool isInFlight() const;
  // The sheet on screen; null when none is.
  TenantPickerSheet* sheet() const { return sheet_; }

 private:
  // Switches to `tenant`, then runs `then` once the switch has finished.
  void switchThen(const Tenant& tenant, std::function<void()> then);
  void closeSheet();

  AppState& state_;
  ServerlessAPIClient& client_;
  ConfigManager& config_;
  SettingsStore& settings_;
  const ThemeManager& theme_;
  QPointer<QWidget> window_;
  // The owner of the tenant-list request in flight; one of an earlier owner counts as none.
  std::optional<OwnerStamp> inFlight_;
  QPointer<TenantPickerSheet> sheet_;
  // Who the sheet on screen lists the tenants of.
  OwnerStamp sheetOwner_;
};
