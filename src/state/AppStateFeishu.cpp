#include "state/AppState.h"

#include "api/FeishuAuthStatus.h"
#include "api/ServerlessAPIClient.h"
#include "api/UserProfile.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/LoggedText.h"
#include "core/MainThreadCheck.h"
#include "platform/Clock.h"

namespace {

constexpr qint64 kFeishuRecheckMSecs = 15'000;

}  // namespace

void AppState::applyTenantName(const std::optional<QString>& name) {
  if (!name) return;
  setTenantName(name);
  config_.setTenantName(name);
  config_.save();
}

void AppState::refreshFeishuAuthStatus(bool force) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!force) {
    if (feishuAuthInFlight) return;
    if (lastFeishuAuthCheckAt &&
        clock_.nowMSecsSinceEpoch() - *lastFeishuAuthCheckAt < kFeishuRecheckMSecs) {
      return;
    }
  }
  feishuAuthInFlight = true;
  const QUuid requestID = QUuid::createUuid();
  feishuAuthRequestID = requestID;
  const std::optional<QString> code = config_.tenantCode();
  const std::optional<QString> token = client_.cachedToken();
  client_.fetchFeishuAuthStatus(
      guarded(this, [this, requestID, code, token](const FeishuAuthStatus& status) {
        AppState& state = *this;
        if (state.feishuAuthRequestID != requestID) return;
        state.feishuAuthInFlight = false;
        state.feishuAuthRequestID.reset();
        if (state.config_.tenantCode() != code || state.client_.cachedToken() != token ||
            !state.isAuthenticated_) {
          return;
        }
        state.lastFeishuAuthCheckAt = state.clock_.nowMSecsSinceEpoch();
        const bool changed = !state.feishuAuthChecked_ ||
                             status.authorized != state.feishuAuthorized_ ||
                             status.feishuAvailable != state.feishuAvailable_;
        state.setFeishuAuthorized(status.authorized);
        state.setFeishuAvailable(status.feishuAvailable);
        state.setFeishuAuthChecked(true);
        if (!changed) return;
        const QString text = !status.feishuAvailable ? QStringLiteral("该团队未接入飞书")
                             : status.authorized     ? QStringLiteral("已授权")
                                                     : QStringLiteral("未授权");
        state.log(QStringLiteral("飞书授权状态(当前租户)：") + text);
      }));
}

void AppState::refreshProfile(bool force) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString code = trimmedTenantCode();
  if (code.isEmpty()) {
    log(QStringLiteral("跳过头像/昵称刷新：当前无租户码"));
    return;
  }
  client_.fetchUserProfile(
      code, force,
      guarded(this, [this, code, owner = config_.ownerStamp()](const UserProfile& profile) {
        AppState& state = *this;
        const QString current = state.trimmedTenantCode();
        if (current != code) {
          state.log(QStringLiteral("丢弃过期头像/昵称回包（发起 ") + code +
                    QStringLiteral(" ≠ 当前 ") + current + QStringLiteral("）"));
          return;
        }
        // The same team, but another user (or the same one signed in again): not this one's name.
        if (!state.config_.ownsWork(owner)) {
          state.log(QStringLiteral("丢弃过期头像/昵称回包（发起后已退出登录或换了用户）"));
          return;
        }
        if (!profile.userName && !profile.avatarURL && !profile.tenantUnionId) {
          state.log(QStringLiteral("头像/昵称/租户UnionID回包为空，保留原值"));
          return;
        }
        if (profile.userName) state.config_.setUserName(profile.userName);
        if (profile.tenantUnionId) state.config_.setTenantUnionId(profile.tenantUnionId);
        if (profile.avatarURL) {
          state.config_.setUserAvatarURL(profile.avatarURL);
          state.config_.downloadAvatar(*profile.avatarURL);
        }
        state.config_.save();
        if (profile.userName) state.setUserName(profile.userName);
        if (profile.avatarURL) state.setUserAvatarURL(profile.avatarURL);
        if (profile.tenantUnionId) state.setTenantUnionId(profile.tenantUnionId);
        state.log(
            QStringLiteral("✓ 头像/昵称已刷新（租户 ") + code + QStringLiteral("）name=") +
            (profile.userName ? LoggedText::typed(*profile.userName) : QStringLiteral("保留")) +
            QStringLiteral(" avatar=") +
            (profile.avatarURL ? QStringLiteral("更新") : QStringLiteral("保留")) +
            QStringLiteral(" tenantCu=") + profile.tenantUnionId.value_or(QStringLiteral("保留")));
      }));
}
