#include "account/TenantPickerPresenter.h"

#include "account/TenantPickerSheet.h"
#include "api/ServerlessAPIClient.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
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
      window_(window) {
  // A sheet listing the tenants of who just signed out is no one's to choose from.
  connect(&state_, &AppState::isAuthenticatedChanged, this, [this] {
    if (!state_.isAuthenticated()) closeSheet();
  });
}

TenantPickerPresenter::~TenantPickerPresenter() {
  if (sheet_) sheet_->deleteLater();
}

void TenantPickerPresenter::maybeShowTenantPicker() {
  VELTO_EXPECT_MAIN_THREAD();
  if (settings_.value(completedKey).toBool()) return;
  if (!isBlankTenantCode(config_.tenantCode())) return;
  if (sheet_ && !config_.ownsWork(sheetOwner_)) closeSheet();
  if (sheet_ || isInFlight()) return;
  const OwnerStamp owner = config_.ownerStamp();
  inFlight_ = owner;
  client_.fetchTenantList(guarded(
      this, [this, owner](const QList<Tenant>& tenants) { handleTenantList(tenants, owner); }));
}

bool TenantPickerPresenter::isInFlight() const {
  return inFlight_ && config_.ownsWork(*inFlight_);
}

void TenantPickerPresenter::handleTenantList(const QList<Tenant>& tenants,
                                             const OwnerStamp& owner) {
  VELTO_EXPECT_MAIN_THREAD();
  if (inFlight_ == owner) inFlight_.reset();
  // Asked for by a user who signed out since, or before a tenant was set: not the list of
  // who is signed in now.
  if (!config_.ownsWork(owner)) return;
  if (tenants.isEmpty()) return;
  if (tenants.size() == 1) {
    switchThen(tenants.front(), [this] { settings_.setValue(completedKey, true); });
    return;
  }
  auto* sheet = new TenantPickerSheet(
      tenants, config_.tenantCode(),
      [this, owner](const QString& code, const QString& name) {
        if (!config_.ownsWork(owner)) {
          closeSheet();
          return;
        }
        switchThen({code, name}, [this] {
          settings_.setValue(completedKey, true);
          closeSheet();
        });
      },
      [this] {
        closeSheet();
        state_.logout();
      },
      theme_, window_);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  sheet_ = sheet;
  sheetOwner_ = owner;
  sheet->open();
}

void TenantPickerPresenter::switchThen(const Tenant& tenant, std::function<void()> then) {
  state_.switchTenant(tenant.code, tenant.name);
  if (!state_.isSwitchingTenant()) {
    then();
    return;
  }
  // The switch goes on until the tenant's configuration is loaded; what follows waits for it,
  // and is void when the user signs out meanwhile (the switch then ends early).
  auto waiting = std::make_shared<QMetaObject::Connection>();
  *waiting = connect(&state_, &AppState::isSwitchingTenantChanged, this,
                     [this, waiting, then, owner = config_.ownerStamp()] {
                       if (state_.isSwitchingTenant()) return;
                       disconnect(*waiting);
                       if (config_.ownsWork(owner)) then();
                     });
}

void TenantPickerPresenter::closeSheet() {
  if (!sheet_) return;
  sheet_->dismiss();
  sheet_ = nullptr;
}
