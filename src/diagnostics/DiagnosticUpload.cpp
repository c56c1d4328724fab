#include "diagnostics/DiagnosticUpload.h"

#include "api/DiagnosticUploadToken.h"
#include "api/ServerlessAPIClient.h"
#include "diagnostics/IncidentRecorder.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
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
    const QPointer<DiagnosticUpload> self(this);
    env_.bundle.makeBundle(run->zip, [self, run](const SupportBundle::Outcome& outcome) {
      if (!self) return;
      if (!outcome.ok()) return self->fail(run, outcome.error);
      if (self->identityChanged(run, QStringLiteral("登录身份已变化，上报已停止"))) return;
      const QFileInfo info(run->zip);
      if (!info.exists()) return self->fail(run, QStringLiteral("无法读取诊断包"));
      run->size = info.size();
      self->requestSlot(run);
    });
  });
}

bool DiagnosticUpload::identityChanged(const std::shared_ptr<Run>& run, const QString& error) {
  if (env_.identity() == run->identity) return false;
  fail(run, error);
  return true;
}

void DiagnosticUpload::requestSlot(const std::shared_ptr<Run>& run) {
  run->progress(QStringLiteral("正在获取上传凭证…"));
  const QPointer<DiagnosticUpload> self(this);
  env_.api.requestDiagnosticUploadToken(
      QFileInfo(run->zip).fileName(), run->size,
      [self, run](const std::optional<DiagnosticUploadToken>& slot) {
        if (!self) return;
        if (self->identityChanged(run, QStringLiteral("登录身份已变化，上报已停止"))) return;
        const QUrl url(slot ? slot->uploadUrl : QString(), QUrl::StrictMode);
        // Only https: the zip goes straight to storage and must not travel in the clear.
        if (!slot || !url.isValid() || url.scheme() != QLatin1String("https"))
          return self->fail(run, QStringLiteral("无法获取上传凭证，请稍后重试"));
        self->put(run, slot->uploadUrl, slot->objectKey);
      });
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
  const QPointer<DiagnosticUpload> self(this);
  connect(reply, &QNetworkReply::finished, this, [self, reply, run, objectKey] {
    reply->deleteLater();
    if (!self) return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isNull() && reply->error() != QNetworkReply::NoError)
      return self->fail(run, reply->errorString());
    if (self->identityChanged(run, QStringLiteral("登录身份已变化，上报登记已停止"))) return;
    if (status.toInt() != 200) return self->fail(run, putFailedText(status.toInt()));
    self->registerUpload(run, objectKey);
  });
}

void DiagnosticUpload::registerUpload(const std::shared_ptr<Run>& run, const QString& objectKey) {
  const QPointer<DiagnosticUpload> self(this);
  env_.api.reportDiagnosticUpload(
      objectKey, run->size, [self, run, objectKey](const std::optional<QString>& logId) {
        if (!self) return;
        if (self->identityChanged(run, QStringLiteral("登录身份已变化，请重新检查上报记录"))) return;
        self->env_.incidents.record(
            QStringLiteral("diagnostic_uploaded"), IncidentRecorder::Severity::info,
            QStringLiteral("diagnostics"), QStringLiteral("upload_success"),
            QStringLiteral("诊断包已上报"),
            {{QStringLiteral("object_key"), objectKey},
             {QStringLiteral("log_id"), logId.value_or(QStringLiteral("-"))}});
        run->completion(Result{objectKey, logId}, {});
        self->finish(run);
      });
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
