#include "account/TenantPickerPresenter.h"

#include "account/TenantPickerSheet.h"
#include "api/ServerlessAPIClient.h"
#include "core/ConfigManager.h"
#include "core/MainThreadCheck.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "ui/ThemeManager.h"

#include <QWidget>

namespace {

bool isBlankTenantCode(const std::optional<QString>& code) {
  if (!code) return true;
  for (const QChar ch : *code)
    if (ch != QLatin1Char(' ') && ch != QLatin1Char('\t')) return false;
  return true;
}

}  // namespace

TenantPickerPresenter::TenantPickerPresenter(AppState& state, ServerlessAPIClient& client,
                                             ConfigManager& config, SettingsStore& settings,
                                             const ThemeManager& theme, QWidget* window,
                                             QObject* parent)
    : QObject(parent),
      state_(state),
      client_(client),
      config_(config),
      settings_(settings),
      theme_(theme),
      window_(window) {}

TenantPickerPresenter::~TenantPickerPresenter() {
  if (sheet_) sheet_->deleteLater();
}

void TenantPickerPresenter::maybeShowTenantPicker() {
  VELTO_EXPECT_MAIN_THREAD();
  if (settings_.value(completedKey).toBool()) return;
  if (!isBlankTenantCode(config_.tenantCode())) return;
  if (sheet_ || inFlight_) return;
  inFlight_ = true;
  client_.fetchTenantList([self = QPointer(this)](const QList<Tenant>& tenants) {
    if (self) self->handleTenantList(tenants);
  });
}

void TenantPickerPresenter::handleTenantList(const QList<Tenant>& tenants) {
  inFlight_ = false;
  if (tenants.isEmpty()) return;
  if (tenants.size() == 1) {
    switchThen(tenants.front(), [this] { settings_.setValue(completedKey, true); });
    return;
  }
  auto* sheet = new TenantPickerSheet(
      tenants, config_.tenantCode(),
      [this](const QString& code, const QString& name) {
        switchThen({code, name}, [this] {
          settings_.setValue(completedKey, true);
          closeSheet();
        });
      },
      [this] {
        closeSheet();
        state_.logout();
      },
      theme_.currentTheme(), window_);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  sheet_ = sheet;
  sheet->open();
}

void TenantPickerPresenter::switchThen(const Tenant& tenant, std::function<void()> then) {
  state_.switchTenant(tenant.code, tenant.name);
  if (!state_.isSwitchingTenant()) {
    then();
    return;
  }
  // The switch goes on until the tenant's configuration is loaded; what follows waits for it.
  auto waiting = std::make_shared<QMetaObject::Connection>();
  *waiting = connect(&state_, &AppState::isSwitchingTenantChanged, this, [this, waiting, then] {
    if (state_.isSwitchingTenant()) return;
    disconnect(*waiting);
    then();
  });
}

void TenantPickerPresenter::closeSheet() {
  if (!sheet_) return;
  sheet_->dismiss();
  sheet_ = nullptr;
}
