#include "web/panels/MenuService.h"

#include "api/ServiceEndpoint.h"
#include "core/AbsoluteWebURL.h"
#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "core/MainThreadCheck.h"
#include "platform/Clock.h"
#include "platform/CredentialStore.h"
#include "platform/FinishedReplyBody.h"
#include "platform/ReplySizeCap.h"
#include "platform/SettingsStore.h"
#include "platform/SharedInstance.h"
#include "web/host/PageInjection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

namespace {

// 0001-01-01: the tree of no fetch is older than any.
constexpr qint64 kMenuDistantPastMSecs = -62135596800000;

void menuLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("MenuService"), message, AppLogger::Level::info);
}

QString menuFailurePrefix(int status) {
  return QStringLiteral("菜单加载失败（") + QString::number(status) + QStringLiteral("）：");
}

QString menuSortedKeys(const QJsonObject& object) {
  QStringList keys = object.keys();
  keys.sort();
  for (QString& key : keys) key = u'"' + key + u'"';
  return u'[' + keys.join(QStringLiteral(", ")) + u']';
}

}  // namespace

MenuService::MenuService(MenuServiceEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)), fetchedAtMSecs_(kMenuDistantPastMSecs) {
  const QString account = QString::fromLatin1(kTokenAccount);
  // An earlier version kept the token in the settings file; it moves to the credential store.
  if (env_.settings.contains(account)) {
    const QString legacy = env_.settings.value(account).toString();
    if (!legacy.isEmpty() && !env_.credentials.read(account))
      env_.credentials.write(account, legacy);
    env_.settings.remove(account);
  }
  kzqToken_ = env_.credentials.read(account);
}

MenuService::~MenuService() {
  cancelFetch();
}

MenuService& MenuService::shared() {
  return SharedInstance<MenuService>::installed("MenuService");
}

void MenuService::schedule(std::chrono::milliseconds delay, std::function<void()> step) {
  if (env_.schedule) return env_.schedule(delay, std::move(step));
  QTimer::singleShot(delay, this, std::move(step));
}

void MenuService::setIsLoading(bool value) {
  if (isLoading_ == value) return;
  isLoading_ = value;
  Q_EMIT isLoadingChanged();
}

void MenuService::setError(const std::optional<QString>& value) {
  if (error_ == value) return;
  error_ = value;
  Q_EMIT errorChanged();
}

void MenuService::setKzqToken(const std::optional<QString>& token) {
  VELTO_EXPECT_MAIN_THREAD();
  const bool changed = kzqToken_ != token;
  kzqToken_ = token;
  persistKzqToken();
  if (changed) Q_EMIT kzqTokenChanged();
}

void MenuService::persistKzqToken() {
  if (kzqToken_) env_.credentials.write(QString::fromLatin1(kTokenAccount), *kzqToken_);
}

void MenuService::fetchIfNeeded() {
  VELTO_EXPECT_MAIN_THREAD();
  const qint64 sinceMSecs = env_.clock.nowMSecsSinceEpoch() - fetchedAtMSecs_;
  menuLog(
      QStringLiteral("fetchIfNeeded groups=") + QString::number(groups_.size()) +
      QStringLiteral(" loading=") +
      (isLoading_ ? QStringLiteral("true") : QStringLiteral("false")) +
      QStringLiteral(" sinceLastFetch=") +
      // Before the first fetch (and after a tenant switch) there is no last fetch to count from.
      (fetchedAtMSecs_ == kMenuDistantPastMSecs ? QStringLiteral("never")
                                                : QString::number(sinceMSecs / 1000) + u's'));
  if (isLoading_) return;
  if (!groups_.isEmpty() && sinceMSecs <= qint64(kFreshFor.count()) * 1000) {
    menuLog(QStringLiteral("fetchIfNeeded: cache hit, refreshing kzq_token only"));
    if (!env_.refreshToken) return;
    env_.refreshToken(guarded(this, [this](const std::optional<QString>& token) {
      if (!token) return;
      QMetaObject::invokeMethod(this, [this, token] {
        setKzqToken(token);
        menuLog(QStringLiteral("✓ kzqToken refreshed (") +
                PageInjection::tokenLogDescription(token) + u')');
      });
    }));
    return;
  }
  fetch();
}

void MenuService::cancelFetch() {
  if (!fetchTask_) return;
  QNetworkReply* reply = fetchTask_;
  fetchTask_ = nullptr;
  // The cancelled reply is handled as cancelled whatever it says: a reply of the tenant just
  // left must not fill the new tenant's menu.
  reply->disconnect(this);
  reply->abort();
  reply->deleteLater();
  QMetaObject::invokeMethod(
      this,
      [this] {
        setIsLoading(false);
        menuLog(QStringLiteral("request cancelled, ignoring"));
      },
      Qt::QueuedConnection);
}

void MenuService::fetch() {
  menuLog(QStringLiteral("fetch start, thread=") +
          (QThread::currentThread() == thread() ? QStringLiteral("main") : QStringLiteral("bg")));
  cancelFetch();
  const std::optional<QUrl> address =
      absoluteWebURL(env_.endpoint.apiBaseURL() + QStringLiteral("/api/menu"));
  if (!address) {
    menuLog(QStringLiteral("fetch: invalid URL"));
    setError(QStringLiteral("缺少菜单地址"));
    return;
  }
  const QUrl& url = *address;
  menuLog(QStringLiteral("fetch URL: ") + url.toString());
  setIsLoading(true);
  setError(std::nullopt);
  QNetworkRequest request(url);
  request.setTransferTimeout(8000);
  env_.endpoint.applyCommonHeaders(request);
  const std::optional<QString> device = env_.deviceToken ? env_.deviceToken() : std::nullopt;
  if (device) {
    const std::optional<QString> tenant = env_.tenantCode ? env_.tenantCode() : std::nullopt;
    menuLog(QStringLiteral("fetch: token attached (") + PageInjection::tokenLogDescription(device) +
            QStringLiteral(") tenant=") + tenant.value_or(QStringLiteral("nil")));
  } else {
    menuLog(QStringLiteral("fetch: WARNING no token"));
  }
  QNetworkReply* reply = env_.network.get(request);
  ReplySizeCap::apply(reply);
  fetchTask_ = reply;
  menuLog(QStringLiteral("fetch: task resumed"));
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    if (fetchTask_ == reply) fetchTask_ = nullptr;
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = code.isValid() ? code.toInt() : -1;
    const QByteArray body = finishedReplyBody(reply);
    // An HTTP error status is judged by its body; only a failure without a reply is an error.
    std::optional<QString> transportError;
    if (!code.isValid() && reply->error() != QNetworkReply::NoError)
      transportError = reply->errorString();
    menuLog(QStringLiteral("response statusCode=") + QString::number(status) +
            QStringLiteral(" dataLen=") + QString::number(body.size()) + QStringLiteral(" err=") +
            transportError.value_or(QStringLiteral("nil")));
    handleReply(status, body, transportError);
  });
}

void MenuService::handleReply(int status, const QByteArray& body,
                              const std::optional<QString>& transportError) {
  VELTO_EXPECT_MAIN_THREAD();
  setIsLoading(false);
  const QString prefix = menuFailurePrefix(status);
  if (transportError) {
    menuLog(QStringLiteral("network error: ") + *transportError);
    setError(status < 1 ? *transportError : prefix + *transportError);
    return;
  }
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject()) {
    const QString raw = QString::fromUtf8(body.left(400)).left(100);
    // The reply's text may carry anything the page shows; the log keeps its size.
    menuLog(QStringLiteral("JSON parse failed, raw bytes=") + QString::number(body.size()));
    setError(prefix + raw);
    return;
  }
  const QJsonObject object = document.object();
  menuLog(QStringLiteral("JSON keys: ") + menuSortedKeys(object));
  if (object.value(QStringLiteral("need_kzq_login")) == QJsonValue(true)) {
    menuLog(QStringLiteral("need_kzq_login=true"));
    setError(QStringLiteral("请先登录 KZQ 系统"));
    return;
  }
  const QJsonValue code = object.value(QStringLiteral("code"));
  const QJsonValue msg = object.value(QStringLiteral("msg"));
  if (code.isDouble() && code.toDouble() < 0 &&
      code.toDouble() == double(qint64(code.toDouble())) && msg.isString()) {
    menuLog(QStringLiteral("server error: ") + msg.toString());
    setError(prefix + msg.toString());
    return;
  }
  const QJsonValue groupsValue = object.value(QStringLiteral("groups"));
  const QJsonArray groupsArray = groupsValue.toArray();
  const bool allObjects =
      groupsValue.isArray() && std::all_of(groupsArray.begin(), groupsArray.end(),
                                           [](const QJsonValue& v) { return v.isObject(); });
  if (allObjects) {
    QList<MenuGroup> parsed;
    for (const QJsonValue& value : groupsArray)
      if (std::optional<MenuGroup> group = MenuGroup::parse(value.toObject()))
        parsed.append(std::move(*group));
    groups_ = std::move(parsed);
    Q_EMIT groupsChanged();
    const QJsonValue token = object.value(QStringLiteral("kzq_token"));
    setKzqToken(token.isString() ? std::optional(token.toString()) : std::nullopt);
    fetchedAtMSecs_ = env_.clock.nowMSecsSinceEpoch();
    menuLog(QStringLiteral("✓ 解析完成 groups=") + QString::number(groups_.size()) +
            QStringLiteral(" kzqToken=") +
            (kzqToken_ ? QStringLiteral("✓") : QStringLiteral("nil")));
    return;
  }
  QJsonObject logged = object;
  logged.remove(QStringLiteral("kzq_token"));
  menuLog(QStringLiteral("missing 'groups' key, json=") +
          QString::fromUtf8(QJsonDocument(logged).toJson(QJsonDocument::Compact)));
  setError(prefix + QStringLiteral("响应缺少 groups 字段"));
}

void MenuService::scheduleFetch() {
  VELTO_EXPECT_MAIN_THREAD();
  cancelFetch();
  fetchedAtMSecs_ = kMenuDistantPastMSecs;
  ++tenantGeneration_;
  QMetaObject::invokeMethod(
      this, [this] { reset(); }, Qt::QueuedConnection);
}

void MenuService::reset() {
  if (!groups_.isEmpty()) {
    groups_.clear();
    Q_EMIT groupsChanged();
  }
  const bool hadToken = kzqToken_.has_value();
  kzqToken_.reset();
  env_.credentials.remove(QString::fromLatin1(kTokenAccount));
  if (hadToken) Q_EMIT kzqTokenChanged();
  fetchIfNeeded();
}

void MenuService::withKzqToken(std::function<void(const std::optional<QString>&)> action,
                               std::chrono::milliseconds wait) {
  VELTO_EXPECT_MAIN_THREAD();
  if (kzqToken_) {
    action(kzqToken_);
    return;
  }
  // One of the two runs the action: the first token to arrive, or the deadline.
  auto pending =
      std::make_shared<std::function<void(const std::optional<QString>&)>>(std::move(action));
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(this, &MenuService::kzqTokenChanged, this, [this, pending, connection] {
    if (!kzqToken_ || !*pending) return;
    disconnect(*connection);
    const auto run = std::exchange(*pending, nullptr);
    const std::optional<QString> token = kzqToken_;
    QMetaObject::invokeMethod(
        this, [run, token] { run(token); }, Qt::QueuedConnection);
  });
  schedule(wait, [self = QPointer(this), pending, connection] {
    if (!*pending) return;
    if (self) self->disconnect(*connection);
    menuLog(QStringLiteral("withKzqToken: 等不到 KZQ 票，放弃"));
    std::exchange(*pending, nullptr)(std::nullopt);
  });
  fetchIfNeeded();
}

void MenuService::saveDraftWhenTokenReady(
    const H5DraftRequest& request,
    std::function<void(const QString& token, const H5DraftRequest&)> saveDraftAndPlace) {
  VELTO_EXPECT_MAIN_THREAD();
  if (kzqToken_) {
    saveDraftAndPlace(*kzqToken_, request);
  } else {
    AppLogger::shared().log(
        QStringLiteral("H5Draft"),
        QStringLiteral("no kzqToken yet, draft waits for it url=") + request.url);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &MenuService::kzqTokenChanged, this,
                          [this, request, connection, generation = tenantGeneration_,
                           run = std::move(saveDraftAndPlace)] {
                            if (generation != tenantGeneration_) {
                              disconnect(*connection);
                              return;
                            }
                            if (!kzqToken_) return;
                            const auto saveAndPlace = run;
                            const H5DraftRequest waiting = request;
                            disconnect(*connection);
                            saveAndPlace(*kzqToken_, waiting);
                          });
  }
  fetchIfNeeded();
}
