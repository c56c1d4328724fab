#include "settings/page/SettingsPageView.h"

#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "platform/SettingsStore.h"
#include "settings/native/SettingsLook.h"
#include "settings/web/SettingsBridgeSession.h"
#include "state/AppState.h"
#include "ui/AppFont.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/KitText.h"
#include "ui/ThemeManager.h"
#include "web/host/EmbeddedSiteView.h"
#include "web/host/EmbeddedWebHost.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

const QString SettingsPageView::nativeFallbackKey = QStringLiteral("settings.nativeFallback");
const QString SettingsPageView::slowText =
    QStringLiteral("设置连接较慢，可继续等待，或点击重新载入。");
const QString SettingsPageView::timeoutText =
    QStringLiteral("网页设置连接超时，已恢复客户端设置；下次打开将重试新版");

namespace {

const QString kTag = QStringLiteral("SettingsWeb");

}  // namespace

SettingsPageView::SettingsPageView(Environment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)), layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("SettingsPageView"));
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  kitFollowBackground(this, env_.theme);
  lastReady_ = env_.host.settingsReady();
  connect(&env_.host, &EmbeddedWebHost::settingsStateChanged, this,
          &SettingsPageView::hostStateChanged);
  connect(&env_.host, &EmbeddedWebHost::failureChanged, this, [this] {
    if (const std::optional<QString> failure = env_.host.failure(); failure && showsWebPage())
      recoverOrFallBack(*failure);
  });
  connect(&env_.state, &AppState::preferencesJumpTabChanged, this, [this] {
    if (showsWebPage()) openRequestedSection();
  });
  connect(&env_.state, &AppState::isAuthenticatedChanged, this, [this] {
    if (!env_.state.isAuthenticated()) {
      cancelHandshakeWait();
      env_.host.discardWebView();
    } else if (onScreen_ && showsWebPage()) {
      openRequestedSection();
      startHandshakeWait();
    }
    if (onScreen_) rebuild();
  });
}

SettingsPageView::~SettingsPageView() {
  if (onScreen_) leaveScreen();
}

std::optional<QString> SettingsPageView::pageSection(const QString& tab) {
  static const QHash<QString, QString> aliases = {
      {QStringLiteral("cli"), QStringLiteral("cliKeys")},
      {QStringLiteral("clikeys"), QStringLiteral("cliKeys")},
      {QStringLiteral("ai 工具接入"), QStringLiteral("cliKeys")},
      {QStringLiteral("通用"), QStringLiteral("general")},
      {QStringLiteral("应用与浏览器"), QStringLiteral("integrations")},
      {QStringLiteral("定时任务"), QStringLiteral("schedules")},
      {QStringLiteral("诊断"), QStringLiteral("diagnostics")},
      {QStringLiteral("日志"), QStringLiteral("logs")},
      {QStringLiteral("关于"), QStringLiteral("about")},
  };
  const QString lowered = tab.toLower();
  if (lowered == QLatin1String("memory") || lowered == QStringLiteral("记忆")) return std::nullopt;
  if (const auto found = aliases.constFind(lowered); found != aliases.cend()) return *found;
  for (const QString& section : SettingsBridgeSession::sections())
    if (section.toLower() == lowered) return section;
  return QStringLiteral("general");
}

QString SettingsPageView::sectionOfPath(const QString& path) {
  const QString section =
      QUrlQuery(QUrl(path).query()).queryItemValue(QStringLiteral("section"), QUrl::FullyDecoded);
  return section.isEmpty() ? QStringLiteral("general") : section;
}

bool SettingsPageView::nativeFallback() const {
  return env_.defaults.value(nativeFallbackKey, false).toBool();
}

bool SettingsPageView::showsWebPage() const {
  return !nativeFallback() && !temporaryFallback_ && env_.state.isAuthenticated();
}

void SettingsPageView::log(const QString& message) const {
  AppLogger::shared().log(kTag, message);
}

void SettingsPageView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous() && !onScreen_) comeOnScreen();
}

void SettingsPageView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous() && onScreen_) leaveScreen();
}

void SettingsPageView::comeOnScreen() {
  onScreen_ = true;
  temporaryFallback_ = false;
  recoveryCount_ = 0;
  if (showsWebPage()) {
    openRequestedSection();
    startHandshakeWait();
  }
  rebuild();
}

void SettingsPageView::leaveScreen() {
  onScreen_ = false;
  cancelHandshakeWait();
  env_.host.discardWebView();
}

void SettingsPageView::cancelHandshakeWait() {
  ++waitGeneration_;
  waiting_ = false;
}

void SettingsPageView::startHandshakeWait() {
  cancelHandshakeWait();
  handshakeDelayed_ = false;
  waiting_ = true;
  const quint64 generation = waitGeneration_;
  auto fire = guarded(
      this,
      [generation](const SettingsPageView& view) {
        return view.waiting_ && view.waitGeneration_ == generation;
      },
      [this] {
        waiting_ = false;
        handshakeTimeout();
      });
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(handshakeWait);
  if (env_.schedule)
    env_.schedule(wait, std::move(fire));
  else
    QTimer::singleShot(wait, this, std::move(fire));
  repaint();
}

void SettingsPageView::handshakeTimeout() {
  if (nativeFallback() || temporaryFallback_ || !env_.state.isAuthenticated() ||
      env_.host.settingsReady())
    return;
  if (env_.host.settingsPageLoaded()) {
    handshakeDelayed_ = true;
    log(QStringLiteral("页面已加载，握手仍在等待；保留页面，不自动重载"));
    repaint();
    return;
  }
  recoverOrFallBack(timeoutText);
}

void SettingsPageView::recoverOrFallBack(const QString& reason) {
  if (recoveryCount_ == 0) {
    recoveryCount_ = 1;
    env_.host.discardWebView();
    env_.host.openSettingsPage(path_);
    ++webGeneration_;
    startHandshakeWait();
    rebuild();
    return;
  }
  fallBack(reason, false);
}

void SettingsPageView::fallBack(const QString& reason, bool persist) {
  cancelHandshakeWait();
  temporaryFallback_ = true;
  if (persist) env_.defaults.setValue(nativeFallbackKey, true);
  fallbackReason_ = reason;
  env_.host.discardWebView();
  env_.state.setPreferencesJumpTab(sectionOfPath(path_));
  rebuild();
}

void SettingsPageView::useWebSettings() {
  env_.defaults.setValue(nativeFallbackKey, false);
  temporaryFallback_ = false;
  fallbackReason_.clear();
  recoveryCount_ = 0;
  openRequestedSection();
  startHandshakeWait();
  rebuild();
}

void SettingsPageView::reload() {
  recoveryCount_ = 0;
  env_.host.retry();
  startHandshakeWait();
}

void SettingsPageView::openRequestedSection() {
  const std::optional<QString> tab = env_.state.preferencesJumpTab();
  if (!tab) return;
  env_.state.setPreferencesJumpTab(std::nullopt);
  const std::optional<QString> section = pageSection(*tab);
  if (!section) {
    if (env_.openPersonaPage) env_.openPersonaPage(QStringLiteral("/persona?tab=understanding"));
    return;
  }
  path_ = QStringLiteral("/settings?section=") + *section;
  env_.host.openSettingsPage(path_);
}

void SettingsPageView::hostStateChanged() {
  const bool ready = env_.host.settingsReady();
  const bool wasReady = std::exchange(lastReady_, ready);
  if (ready == wasReady) return;
  if (ready) {
    cancelHandshakeWait();
    if (handshakeDelayed_) log(QStringLiteral("握手已完成，清除慢连接提示"));
    handshakeDelayed_ = false;
    repaint();
  } else if (onScreen_ && showsWebPage()) {
    startHandshakeWait();
  }
}

void SettingsPageView::repaint() {
  if (slowLine_) slowLine_->parentWidget()->setVisible(handshakeDelayed_);
}

void SettingsPageView::rebuild() {
  const bool web = showsWebPage();
  const bool signedIn = env_.state.isAuthenticated();
  // The native view keeps its place and scroll while only the banner's text changes.
  if (content_ && builtWeb_ == web && (!web || builtGeneration_ == webGeneration_) &&
      property("builtSignedIn").toBool() == signedIn) {
    if (auto* reason = content_->findChild<QLabel*>(QStringLiteral("fallbackReason")))
      reason->setText(fallbackReason_.isEmpty() ? QStringLiteral("正在使用客户端设置")
                                                : fallbackReason_);
    repaint();
    return;
  }
  delete content_;
  slowLine_ = nullptr;
  content_ = new QWidget(this);
  builtWeb_ = web;
  builtGeneration_ = webGeneration_;
  setProperty("builtSignedIn", signedIn);
  auto* column = kitColumn(content_, {}, 0);
  if (web) {
    auto* header = new QWidget(content_);
    QHBoxLayout* row = settingsTitleRow(env_.theme, header, {20, 36, 20, 12});
    auto* reloadButton = new KitButton(QStringLiteral("重新载入"), KitButton::Kind::secondary);
    auto* oldButton = new KitButton(QStringLiteral("使用旧设置"), KitButton::Kind::secondary);
    connect(reloadButton, &KitButton::clicked, this, &SettingsPageView::reload);
    connect(oldButton, &KitButton::clicked, this, [this] { fallBack(QString(), true); });
    row->addWidget(reloadButton);
    row->addWidget(oldButton);
    column->addWidget(header);
    auto* slow = new QWidget(content_);
    auto* slowRow = new QHBoxLayout(slow);
    slowRow->setContentsMargins(20, 0, 20, 8);
    slowLine_ = SettingsLook::label(slowText, appFont(12), env_.theme, SettingsLook::secondary(),
                                    slow);
    slowLine_->setObjectName(QStringLiteral("slowConnection"));
    slowRow->addWidget(slowLine_);
    column->addWidget(slow);
    column->addWidget(new SettingsDivider(env_.theme, Qt::Horizontal, content_));
    // The host loads the path it was last asked for; the view itself names none, so showing
    // it again never undoes a later section switch.
    env_.host.openSettingsPage(path_);
    column->addWidget(new EmbeddedSiteView(env_.host, std::nullopt, content_), 1);
  } else {
    if (signedIn) {
      auto* banner = new QWidget(content_);
      auto* row = new QHBoxLayout(banner);
      row->setContentsMargins(20, 36, 20, 8);
      QLabel* reason = SettingsLook::label(
          fallbackReason_.isEmpty() ? QStringLiteral("正在使用客户端设置") : fallbackReason_,
          appFont(12), env_.theme, SettingsLook::secondary(), banner);
      reason->setObjectName(QStringLiteral("fallbackReason"));
      reason->setWordWrap(true);
      row->addWidget(reason, 1);
      auto* back = new KitButton(QStringLiteral("使用新版设置"), KitButton::Kind::secondary);
      connect(back, &KitButton::clicked, this, &SettingsPageView::useWebSettings);
      row->addWidget(back);
      column->addWidget(banner);
    }
    if (QWidget* native = env_.makeNativeView ? env_.makeNativeView() : nullptr)
      column->addWidget(native, 1);
    else
      column->addStretch(1);
  }
  layout_->addWidget(content_);
  // Shown now rather than at the layout's next pass, so the native view reads a waiting
  // section name at once.
  content_->setVisible(isVisible());
  repaint();
}
