#include "features/clouddocs/CloudDocWindowRegistry.h"

#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/LeadingCharacters.h"
#include "features/clouddocs/CloudDocLinks.h"
#include "features/clouddocs/CloudDocWindow.h"
#include "web/host/WebView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

void registryLog(const QString& message, AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(QStringLiteral("CloudDoc"), message, level);
}

void bringForward(QWidget* window) {
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace

CloudDocWindowRegistry::CloudDocWindowRegistry(CloudDocWindowEnvironment env, QObject* parent)
    : QObject(parent), env_(std::move(env)) {}

QUrl CloudDocWindowRegistry::baseURL() const {
  return env_.baseURL ? QUrl(env_.baseURL(), QUrl::StrictMode) : QUrl();
}

QString CloudDocWindowRegistry::windowKey(const QString& docId) {
  const QString trimmed = docId.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("__list__") : trimmed;
}

QWidget* CloudDocWindowRegistry::findWindow(const QString& key) {
  const QString name = QStringLiteral("clouddoc-") + key;
  // A closed window is hidden until it is deleted; it no longer counts.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == name && widget->isVisible()) return widget;
  return nullptr;
}

void CloudDocWindowRegistry::open(const std::optional<QString>& docId,
                                  const std::optional<CloudDocAnchor>& requested) {
  const QUrl base = baseURL();
  if (!base.isValid() || base.scheme().isEmpty() || base.host().isEmpty()) {
    registryLog(QStringLiteral("docWebBaseURL 非法，开不了窗"));
    return;
  }
  const QString id = docId.value_or(QString()).trimmed();
  if (!CloudDocLinks::isWellFormedId(id, true)) {
    registryLog(QStringLiteral("velto://doc 的 id 形状不对，忽略：") + leadingCharacters(id, 24));
    return;
  }
  std::optional<CloudDocAnchor> anchor = requested;
  if (anchor && !CloudDocLinks::isWellFormedId(anchor->value, true)) {
    registryLog(QStringLiteral("锚点形状不对，只开文档不定位：") + anchor->name() + u'=' +
                    leadingCharacters(anchor->value, 24),
                AppLogger::Level::warn);
    anchor.reset();
  }
  const QUrl page = CloudDocLinks::pageURL(base, id, anchor);
  const QString key = windowKey(id);
  const QString anchorText = CloudDocAnchor::logText(anchor);

  if (QWidget* window = findWindow(key)) {
    bringForward(window);
    if (anchor && !navigate(key, page))
      registryLog(QStringLiteral("已有窗口 key=%1 但取不到 webview，锚点没能生效").arg(key),
                  AppLogger::Level::warn);
    registryLog(QStringLiteral("前置已有云文档窗口 key=%1 anchor=%2").arg(key, anchorText));
    return;
  }
  QWebEngineProfile* profile = env_.profile ? env_.profile() : nullptr;
  if (!profile) {
    registryLog(QStringLiteral("网页组件不可用，云文档改在浏览器打开 key=") + key,
                AppLogger::Level::warn);
    if (env_.openInBrowser) env_.openInBrowser(page);
    return;
  }
  auto* window = new CloudDocWindow(page, key, *this, profile);
  boxes_.insert(key, window->webView());
  for (auto it = boxes_.begin(); it != boxes_.end();)
    it = it.value() ? std::next(it) : boxes_.erase(it);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    window->move(screen->availableGeometry().center() - window->rect().center());
  bringForward(window);
  registryLog(QStringLiteral("打开云文档窗口 key=%1 anchor=%2").arg(key, anchorText));
}

bool CloudDocWindowRegistry::navigate(const QString& key, const QUrl& url) {
  const QPointer<WebView> view = boxes_.value(key);
  if (!view) return false;
  view->loadURL(url, 60000);
  return true;
}
