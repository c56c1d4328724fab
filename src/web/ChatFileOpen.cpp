#include "web/ChatFileOpen.h"

#include "core/OfficeEditorKind.h"
#include "platform/ReplySizeCap.h"
#include "web/EmbeddedWebHost.h"
#include "web/WebChatBridge.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace {

const QString kDownloadFailed = QStringLiteral("附件下载失败或超过大小限制，请下载后查看");

}  // namespace

AttachmentDownloads::AttachmentDownloads(QNetworkAccessManager& network, QString folder,
                                         QObject* parent)
    : QObject(parent), network_(network), folder_(std::move(folder)) {}

QString AttachmentDownloads::cacheKey(const QUrl& url, const QString& name, const QString& refId,
                                      const QString& scope) {
  const QString base = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
  const QByteArray text = (base + u'\n' + name + u'\n' + refId + u'\n' + scope).toUtf8();
  return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

void AttachmentDownloads::file(const QUrl& url, const QString& name, const QString& refId,
                               const QString& scope, qint64 limit, Done done) {
  const QString key = cacheKey(url, name, refId, scope);
  if (const auto found = files_.constFind(key); found != files_.cend() && QFile::exists(*found))
    return done(*found, {});
  if (const auto running = requests_.find(key); running != requests_.end()) {
    running->append(std::move(done));
    return;
  }
  requests_.insert(key, {std::move(done)});
  QNetworkReply* reply = network_.get(QNetworkRequest(url));
  ReplySizeCap::apply(reply, limit);
  const QPointer<AttachmentDownloads> self(this);
  connect(reply, &QNetworkReply::finished, this, [this, reply, key, name] {
    reply->deleteLater();
    std::optional<QString> path;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString scheme = reply->url().scheme().toLower();
    if (!ReplySizeCap::failure(reply) && reply->error() == QNetworkReply::NoError &&
        status / 100 == 2 &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
      // The page's name becomes a bare file name in a folder of this key's own.
      const QString folder = folder_ + u'/' + key.left(16);
      QDir().mkpath(folder);
      QFile out(folder + u'/' + EmbeddedWebHost::safeDownloadName(name));
      if (out.open(QIODevice::WriteOnly) && out.write(reply->readAll()) >= 0 && out.flush())
        path = out.fileName();
    }
    if (path) files_.insert(key, *path);
    const QList<Done> waiting = requests_.take(key);
    for (const Done& each : waiting) each(path, path ? QString() : kDownloadFailed);
  });
}

void openChatFile(const QMap<QString, QString>& payload, const ChatFileOpenEnvironment& env,
                  std::function<void(const QJsonObject& answer)> answer) {
  const QString requestId = payload.value(QStringLiteral("requestId"));
  const QString sessionId = payload.value(QStringLiteral("sessionId"));
  const auto reply = [answer, requestId](const QString& error) {
    QJsonObject result{
        {QStringLiteral("requestId"), requestId},
        {QStringLiteral("ok"), error.isEmpty() ? QStringLiteral("true") : QStringLiteral("false")}};
    if (!error.isEmpty()) result.insert(QStringLiteral("error"), error);
    answer(result);
  };
  const auto current = [env] {
    return env.currentSessionId ? env.currentSessionId() : std::nullopt;
  };
  const std::optional<QString> tenant = env.tenantCode ? env.tenantCode() : std::nullopt;
  const std::optional<QString> token = env.deviceToken ? env.deviceToken() : std::nullopt;
  const QUrl url(payload.value(QStringLiteral("url")).trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  const bool addressOk = url.isValid() && !url.host().isEmpty() &&
                         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
  if (!env.containerEnabled || sessionId.isEmpty() || current() != sessionId || !token ||
      token->isEmpty() || !addressOk || !env.downloads)
    return reply(QStringLiteral("会话或登录状态已变化，请重新打开附件"));
  QString name = payload.value(QStringLiteral("name")).trimmed();
  if (name.isEmpty()) name = QStringLiteral("文件");
  const qint64 limit = officeEditorKind(name) ? 52428800 : 83886080;
  const QString scope = env.accountScope ? env.accountScope() : QString();
  env.downloads->file(
      url, name, payload.value(QStringLiteral("refId")).trimmed(), scope, limit,
      [env, reply, current, sessionId, tenant, token](const std::optional<QString>& path,
                                                      const QString& error) {
        if (!path) return reply(error);
        const std::optional<QString> tenantNow = env.tenantCode ? env.tenantCode() : std::nullopt;
        const std::optional<QString> tokenNow = env.deviceToken ? env.deviceToken() : std::nullopt;
        if (tenantNow != tenant || !tokenNow || tokenNow != token || current() != sessionId)
          return reply(QStringLiteral("会话或账号已变化，请重新打开附件"));
        if (officeEditorKind(*path) && env.openOffice)
          return env.openOffice(*path, reply);
        if (env.openFileTab) env.openFileTab(sessionId, *path);
        reply({});
      });
}
