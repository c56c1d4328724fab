#pragma once

#include "account/TenantPickerSheet.h"
#include "api/Tenant.h"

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
// two or more show the sheet over `window`. Main thread.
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
  void handleTenantList(const QList<Tenant>& tenants);

  bool isInFlight() const { return inFlight_; }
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
  bool inFlight_ = false;
  QPointer<TenantPickerSheet> sheet_;
};
