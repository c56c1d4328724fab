#include "diagnostics/DiagnosticUpload.h"

#include "api/DiagnosticUploadToken.h"
#include "api/ServerlessAPIClient.h"
#include "core/Guarded.h"
#include "diagnostics/IncidentRecorder.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUuid>

struct DiagnosticUpload::Run {
  Identity identity;
  QString zip;
  qint64 size = 0;
  std::function<void(const QString&)> progress;
  Completion completion;
};

DiagnosticUpload::DiagnosticUpload(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {}

QString DiagnosticUpload::putFailedText(int status) {
  return QStringLiteral("上传失败（HTTP ") + QString::number(status) + QStringLiteral("），请稍后重试");
}

void DiagnosticUpload::uploadBundle(std::function<void(const QString&)> progress,
                                    Completion completion) {
  QTimer::singleShot(0, this, [this, progress = std::move(progress),
                               completion = std::move(completion)]() mutable {
    {
      std::lock_guard guard(lock_);
      if (busy_) {
        completion(std::nullopt, QStringLiteral("已有诊断包正在上报，请稍候"));
        return;
      }
      busy_ = true;
    }
    auto run = std::make_shared<Run>();
    run->identity = env_.identity();
    // Staged where only this user can read it: the bundle holds log excerpts.
    run->zip = Paths::privateTempDirectory() + QStringLiteral("/velto-diag-") +
               QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".zip");
    run->progress = std::move(progress);
    run->completion = std::move(completion);
    run->progress(QStringLiteral("正在打包诊断日志…"));
    env_.bundle.makeBundle(run->zip,
                           guarded(this, [this, run](const SupportBundle::Outcome& outcome) {
                             if (!outcome.ok()) return fail(run, outcome.error);
                             if (identityChanged(run, QStringLiteral("登录身份已变化，上报已停止")))
                               return;
                             const QFileInfo info(run->zip);
                             if (!info.exists()) return fail(run, QStringLiteral("无法读取诊断包"));
                             run->size = info.size();
                             requestSlot(run);
                           }));
  });
}

bool DiagnosticUpload::identityChanged(const std::shared_ptr<Run>& run, const QString& error) {
  if (env_.identity() == run->identity) return false;
  fail(run, error);
  return true;
}

void DiagnosticUpload::requestSlot(const std::shared_ptr<Run>& run) {
  run->progress(QStringLiteral("正在获取上传凭证…"));
  env_.api.requestDiagnosticUploadToken(
      QFileInfo(run->zip).fileName(), run->size,
      guarded(this, [this, run](const std::optional<DiagnosticUploadToken>& slot) {
        if (identityChanged(run, QStringLiteral("登录身份已变化，上报已停止"))) return;
        const QUrl url(slot ? slot->uploadUrl : QString(), QUrl::StrictMode);
        // Only https: the zip goes straight to storage and must not travel in the clear.
        if (!slot || !url.isValid() || url.scheme() != QLatin1String("https"))
          return fail(run, QStringLiteral("无法获取上传凭证，请稍后重试"));
        put(run, slot->uploadUrl, slot->objectKey);
      }));
}

void DiagnosticUpload::put(const std::shared_ptr<Run>& run, const QString& url,
                           const QString& objectKey) {
  run->progress(QStringLiteral("正在上传诊断包…"));
  auto* file = new QFile(run->zip, this);
  if (!file->open(QIODevice::ReadOnly)) {
    delete file;
    return fail(run, QStringLiteral("无法读取诊断包"));
  }
  QNetworkRequest request{QUrl(url)};
  request.setTransferTimeout(putTimeoutMSecs);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/zip"));
  QNetworkReply* reply = env_.network.put(request, file);
  file->setParent(reply);
  connect(reply, &QNetworkReply::finished, this, [this, reply, run, objectKey] {
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isNull() && reply->error() != QNetworkReply::NoError)
      return fail(run, reply->errorString());
    if (identityChanged(run, QStringLiteral("登录身份已变化，上报登记已停止"))) return;
    if (status.toInt() != 200) return fail(run, putFailedText(status.toInt()));
    registerUpload(run, objectKey);
  });
}

void DiagnosticUpload::registerUpload(const std::shared_ptr<Run>& run, const QString& objectKey) {
  env_.api.reportDiagnosticUpload(
      objectKey, run->size,
      guarded(this, [this, run, objectKey](const std::optional<QString>& logId) {
        if (identityChanged(run, QStringLiteral("登录身份已变化，请重新检查上报记录"))) return;
        env_.incidents.record(QStringLiteral("diagnostic_uploaded"),
                              IncidentRecorder::Severity::info, QStringLiteral("diagnostics"),
                              QStringLiteral("upload_success"), QStringLiteral("诊断包已上报"),
                              {{QStringLiteral("object_key"), objectKey},
                               {QStringLiteral("log_id"), logId.value_or(QStringLiteral("-"))}});
        run->completion(Result{objectKey, logId}, {});
        finish(run);
      }));
}

void DiagnosticUpload::fail(const std::shared_ptr<Run>& run, const QString& error) {
  run->completion(std::nullopt, error);
  finish(run);
}

void DiagnosticUpload::finish(const std::shared_ptr<Run>& run) {
  QFile::remove(run->zip);
  std::lock_guard guard(lock_);
  busy_ = false;
}
