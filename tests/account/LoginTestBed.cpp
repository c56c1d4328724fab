#include "LoginTestBed.h"

#include "support/TestEnvironment.h"

#include <algorithm>

void LoginTestBed::SetUp() {
  ASSERT_TRUE(startRig());
  config->clearIdentity();
  config->setTenantCode(std::nullopt);
  config->setTenantName(std::nullopt);
  config->setUserAvatarURL(std::nullopt);
  settings->remove(QStringLiteral("tenant_picker_completed"));
  makeClient();
  features = std::make_unique<FeatureConfigService>(*config, *settings, *client, session);
  state = std::make_unique<AppState>(*config, keychain, *client, *features, *settings, session,
                                     clock, delayed.scheduler());
  qrLogin = std::make_unique<FeishuQRLoginManager>(*client, *config, *settings, clock,
                                                   delayed.scheduler());
}

LoginView::Collaborators LoginTestBed::collaborators() {
  return {*state,
          *config,
          keychain,
          *client,
          *qrLogin,
          clock,
          [this](std::chrono::milliseconds, std::function<void()> tick) {
            auto alive = std::make_shared<int>(0);
            timers_.append({alive, std::move(tick)});
            return std::shared_ptr<void>(alive);
          },
          delayed.scheduler()};
}

std::unique_ptr<LoginView> LoginTestBed::makeLoginView(LoginView::LoginTab tab) {
  auto view = std::make_unique<LoginView>(collaborators(), tab);
  view->resize(1100, 760);
  view->show();
  return view;
}

void LoginTestBed::tickTimers() {
  const QList<Timer> running = timers_;
  for (const Timer& timer : running)
    if (!timer.alive.expired()) timer.tick();
}

qsizetype LoginTestBed::runningTimers() const {
  return std::count_if(timers_.begin(), timers_.end(),
                       [](const Timer& timer) { return !timer.alive.expired(); });
}

bool LoginTestBed::settle(const std::function<bool()>& done) {
  return waitUntil([&] {
    advance(std::chrono::milliseconds(0));
    return done();
  });
}
