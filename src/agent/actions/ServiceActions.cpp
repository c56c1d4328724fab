#include "agent/actions/ServiceActions.h"

#include "agent/actions/ServiceAccess.h"
#include "agent/server/ActionCall.h"
#include "agent/server/ActionReply.h"
#include "agent/server/NativeActionLimits.h"
#include "api/ServerlessAPIClient.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "core/LoggedText.h"
#include "core/WaitOnWorker.h"
#include "platform/DesktopNotifier.h"
#include "ui/UploadImageCompressor.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kUploadMaxBytes = NativeActionLimits::uploadMaxBytes;
constexpr double kUploadDefaultSeconds =
    static_cast<double>(NativeActionLimits::uploadDefaultDeadline.count());
constexpr std::chrono::seconds kFeishuWait{20};
constexpr std::chrono::seconds kNotifyWait{10};

void serviceLog(const QString& message, AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(QStringLiteral("NativeAPI"), message, level);
}

// The name as the form carries it: a quote or a line break would end the header early.
QString serviceFormFileName(QString name) {
  name.replace(QLatin1Char('"'), QStringLiteral("%22"));
  name.replace(QLatin1Char('\r'), QLatin1Char(' '));
  name.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return name;
}

double serviceUploadDeadline(const QJsonObject& arguments) {
  const std::optional<double> given = UploadImageCompressor::timeoutSeconds(arguments);
  if (!given || !(*given > 0)) return kUploadDefaultSeconds;
  return std::clamp(*given - 5, 10.0, 900.0);
}

}  // namespace

QByteArray ServiceActions::ossUpload(const ActionCall& call) {
  const std::optional<QString> raw = JsonRead::string(call.arguments, QStringLiteral("path"));
  if (!raw || raw->isEmpty()) return ActionReply::error(QStringLiteral("missing path"));
  const ScopedPath::Bound bound = call.resolve(*raw);
  if (!bound.ok()) return ActionReply::error(bound.refusal);
  const QString path = bound.path;
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink())
    return ActionReply::error(QStringLiteral("file not found: ") + path);
  // The size is known before the file is read, so a huge one is never loaded.
  if (info.isFile() && info.size() > kUploadMaxBytes)
    return ActionReply::error(QStringLiteral("file too large (>64MB): ") +
                              QString::number(info.size()) + QStringLiteral(" bytes"));
  QFile file(path);
  if (!info.isFile() || !file.open(QIODevice::ReadOnly))
    return ActionReply::error(QStringLiteral("cannot read file: ") + path);
  const QByteArray bytes = file.read(kUploadMaxBytes + 1);
  if (bytes.size() > kUploadMaxBytes)
    return ActionReply::error(QStringLiteral("file too large (>64MB): ") +
                              QString::number(bytes.size()) + QStringLiteral(" bytes"));
  const ServiceAccess* service = call.service.get();
  ServerlessAPIClient* client = service ? service->client() : nullptr;
  const std::optional<QString> token = client ? client->cachedToken() : std::nullopt;
  if (!token || token->isEmpty())
    return ActionReply::error(QStringLiteral("not logged in (no device token)"));
  const QUrl address(client->apiBaseURL() + QStringLiteral("/api/native/file/upload"));
  if (!address.isValid() || address.scheme().isEmpty() || address.host().isEmpty())
    return ActionReply::error(QStringLiteral("invalid api base url"));

  const QString name = info.fileName();
  QByteArray sent = bytes;
  QString sentName = name;
  QString mimeType = QStringLiteral("application/octet-stream");
  std::optional<UploadImageCompressor::Output> shrunk;
  const SettingsStore* settings = service->settings();
  if (!JsonRead::boolean(call.arguments, QStringLiteral("keep_original")).value_or(false) &&
      settings) {
    shrunk = UploadImageCompressor::compress(
        bytes, name, UploadImageCompressor::limits(call.arguments, *settings));
  }
  if (shrunk) {
    sent = shrunk->data;
    sentName = shrunk->fileName;
    mimeType = shrunk->mimeType;
    serviceLog(QStringLiteral("oss_upload 压缩 file=%1 %2x%3 %4B → %5x%6 %7B as=%8")
                   .arg(LoggedText::path(name))
                   .arg(shrunk->originalWidth)
                   .arg(shrunk->originalHeight)
                   .arg(shrunk->originalBytes)
                   .arg(shrunk->width)
                   .arg(shrunk->height)
                   .arg(sent.size())
                   .arg(LoggedText::path(sentName)));
  }
  const double deadline = serviceUploadDeadline(call.arguments);
  const QByteArray boundary =
      "velto-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
  QByteArray body;
  body += "--" + boundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"" +
          serviceFormFileName(sentName).toUtf8() + "\"\r\n";
  body += "Content-Type: " + mimeType.toLatin1() + "\r\n\r\n";
  body += sent;
  body += "\r\n--" + boundary + "--\r\n";
  QNetworkRequest request(address);
  request.setTransferTimeout(120'000);
  client->applyCommonHeaders(request);
  request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
  const UploadImageCompressor::UploadOutcome outcome =
      UploadImageCompressor::upload(request, body, client->session(), deadline);
  const QString seconds = QString::number(static_cast<qint64>(deadline));
  if (outcome.timedOut) {
    serviceLog(QStringLiteral("oss_upload 到点取消 file=") + LoggedText::path(sentName) +
                   QStringLiteral(" size=") + QString::number(sent.size()) +
                   QStringLiteral(" deadline=") + seconds + QStringLiteral("s"),
               AppLogger::Level::warn);
    return ActionReply::timedOut(QStringLiteral("oss_upload timed out after ") + seconds +
                                 QStringLiteral("s; upload cancelled"));
  }
  if (outcome.ossRef.isEmpty()) {
    return ActionReply::error(
        QStringLiteral("oss_upload failed: ") +
        (outcome.errorText.isEmpty() ? QStringLiteral("unknown") : outcome.errorText));
  }
  serviceLog(QStringLiteral("oss_upload ok file=") + LoggedText::path(sentName) +
             QStringLiteral(" size=") + QString::number(sent.size()) + QStringLiteral(" ref=") +
             outcome.ossRef.left(40));
  QJsonObject reply{{QStringLiteral("oss_ref"), outcome.ossRef},
                    {QStringLiteral("filename"), sentName},
                    {QStringLiteral("size"), sent.size()}};
  if (shrunk) {
    reply.insert(QStringLiteral("compressed"), true);
    reply.insert(QStringLiteral("original_filename"), name);
    reply.insert(QStringLiteral("original_size"), bytes.size());
    reply.insert(QStringLiteral("original_width"), shrunk->originalWidth);
    reply.insert(QStringLiteral("original_height"), shrunk->originalHeight);
    reply.insert(QStringLiteral("width"), shrunk->width);
    reply.insert(QStringLiteral("height"), shrunk->height);
  }
  return ActionReply::ok(reply);
}

QByteArray ServiceActions::feishuUpdate(const ActionCall& call) {
  const std::optional<QString> message =
      JsonRead::string(call.arguments, QStringLiteral("message_id"));
  const std::optional<QString> content =
      JsonRead::string(call.arguments, QStringLiteral("content"));
  if (!message || !content)
    return ActionReply::error(QStringLiteral("missing message_id or content"));
  ServerlessAPIClient* client = call.service ? call.service->client() : nullptr;
  if (!client) return ActionReply::error(QStringLiteral("not logged in (no device token)"));
  const bool updated = client->updateFeishuMessageWaiting(*message, *content, kFeishuWait);
  return ActionReply::ok({{QStringLiteral("updated"), updated}});
}

QByteArray ServiceActions::notify(const ActionCall& call) {
  const std::optional<QString> title = JsonRead::string(call.arguments, QStringLiteral("title"));
  if (!title) return ActionReply::error(QStringLiteral("missing title"));
  const QString body = JsonRead::string(call.arguments, QStringLiteral("body")).value_or(QString());
  DesktopNotifier* notifier = call.service ? call.service->notifier() : nullptr;
  if (!notifier) return ActionReply::error(QStringLiteral("notifications unavailable"));
  DesktopNotifier::Notice notice{
      *title, body, 0, {{QStringLiteral("type"), QStringLiteral("agent_notify")}}};
  // Whatever the desktop answers, the notice was handed over; the wait is bounded all the same.
  waitOnWorker<bool>(
      *notifier, kNotifyWait, false, [notifier, notice](std::function<void(bool)> deliver) {
        notifier->notify(notice,
                         [deliver](std::optional<quint32>, const QString&) { deliver(true); });
      });
  return ActionReply::ok({{QStringLiteral("sent"), true}});
}
