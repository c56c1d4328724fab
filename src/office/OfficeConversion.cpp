#include "office/OfficeConversion.h"

#include "core/MainThreadCheck.h"
#include "core/TrimSpacesAndTabs.h"
#include "office/OfficeFiles.h"
#include "platform/FinishedReplyBody.h"
#include "platform/ReplySizeCap.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace {

constexpr qint64 kLegacyLimit = 31'457'280;
constexpr int kConversionTimeoutMs = 150'000;
const QString kUnchanged = QStringLiteral("原件未修改。");

OfficeError conversionFailure(const QString& text) {
  return OfficeError{text};
}

}  // namespace

OfficeConversion::OfficeConversion(QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), network_(network) {}

void OfficeConversion::acquire(std::function<void()> turn) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!held_) {
    held_ = true;
    QTimer::singleShot(0, this, std::move(turn));
    return;
  }
  waiting_.push_back(std::move(turn));
}

void OfficeConversion::release() {
  VELTO_EXPECT_MAIN_THREAD();
  if (waiting_.empty()) {
    held_ = false;
    return;
  }
  std::function<void()> next = std::move(waiting_.front());
  waiting_.pop_front();
  QTimer::singleShot(0, this, std::move(next));
}

QString OfficeConversion::failureText(int status, const QByteArray& body) {
  const QJsonObject object = QJsonDocument::fromJson(body).object();
  if (const QJsonValue message = object.value(u"message"); message.isString()) {
    QString text = message.toString().trimmed();
    if (!text.isEmpty()) {
      text = text.left(300);
      if (status == 401 && !text.contains(u"重新登录"))
        text += QStringLiteral("（请重新登录后重试）");
      return text;
    }
  }
  switch (status) {
    case 400:
      return QStringLiteral("旧版文件无效或已损坏，无法转换。") + kUnchanged;
    case 401:
      return QStringLiteral("登录已过期或未登录，请重新登录后再打开旧版文件。") + kUnchanged;
    case 413:
      return QStringLiteral(
                 "旧版文件超过 30MB，暂不支持云端转换，请用 Word／Excel 另存为新格式后打开。") +
             kUnchanged;
    case 422:
      return QStringLiteral("旧版文件转换失败，请用 Word／Excel 另存为新格式后打开。") + kUnchanged;
    case 502:
      return QStringLiteral("云端转换进程异常，请稍后重试。") + kUnchanged;
    case 503:
      return QStringLiteral("云端转换服务暂不可用，请稍后重试。") + kUnchanged;
    case 504:
      return QStringLiteral("云端转换超时，请稍后重试或用 Word／Excel 另存为新格式后打开。") +
             kUnchanged;
    default:
      return QStringLiteral("云端转换失败（HTTP %1），请稍后重试。").arg(status) + kUnchanged;
  }
}

OfficeConversion::Cancel OfficeConversion::convert(
    const QByteArray& bytes, const QString& path, const QString& apiBaseURL,
    std::function<void(QNetworkRequest&)> applyHeaders,
    std::function<void(const QString&)> progress, Done done) {
  VELTO_EXPECT_MAIN_THREAD();
  struct Run {
    bool cancelled = false;
    QPointer<QNetworkReply> reply;
  };
  const auto run = std::make_shared<Run>();
  const Cancel cancel = [run] {
    run->cancelled = true;
    if (run->reply) run->reply->abort();
  };
  const QString extension = QFileInfo(path).suffix().toLower();
  const auto answer = [this, run, done](OfficeOutcome<QByteArray> outcome) {
    QTimer::singleShot(0, this, [run, done, outcome = std::move(outcome)] {
      if (!run->cancelled) done(outcome);
    });
    return Cancel([run] { run->cancelled = true; });
  };
  if (extension != u"doc" && extension != u"xls") return answer(bytes);
  if (bytes.isEmpty())
    return answer(conversionFailure(QStringLiteral("旧版文件为空，无法转换。") + kUnchanged));
  if (bytes.size() > kLegacyLimit) return answer(conversionFailure(failureText(413, {})));

  QString base = apiBaseURL;
  if (base.endsWith(u'/')) base.chop(1);
  const QUrl baseURL(base, QUrl::StrictMode);
  QUrl url(base + QStringLiteral("/api/native/office/convert"), QUrl::StrictMode);
  const QString scheme = baseURL.scheme();
  if (base.isEmpty() || !baseURL.isValid() || !url.isValid() ||
      (scheme != u"https" && scheme != u"http") || baseURL.host().isEmpty())
    return answer(conversionFailure(QStringLiteral("云端转换服务地址未配置")));
  url.setQuery(QUrlQuery{{QStringLiteral("ext"), extension}});

  const QString expected = extension == u"doc" ? QStringLiteral("docx") : QStringLiteral("xlsx");
  acquire([this, run, bytes, url, expected, applyHeaders, progress, done] {
    if (run->cancelled) return release();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(kConversionTimeoutMs);
    if (applyHeaders) applyHeaders(request);
    request.setRawHeader("Content-Type", "application/octet-stream");
    request.setRawHeader("X-Client-OS", "macos");
    if (progress) progress(QStringLiteral("正在云端转换旧版文件；原件保持不变…"));
    QNetworkReply* reply = network_.post(request, bytes);
    run->reply = reply;
    ReplySizeCap::apply(reply, OfficeFiles::sizeLimit);
    connect(reply, &QNetworkReply::finished, this, [this, run, reply, expected, done] {
      reply->deleteLater();
      // Every way out hands the gate on, after this conversion has answered.
      QTimer::singleShot(0, this, [this] { release(); });
      if (run->cancelled) return;
      const QString invalid = QStringLiteral("云端转换结果无效（应为 ") + expected +
                              QStringLiteral("），请重试或用 Word／Excel 另存为新格式后打开。") +
                              kUnchanged;
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (ReplySizeCap::failure(reply)) return done(conversionFailure(invalid));
      if (reply->error() != QNetworkReply::NoError && status == 0) {
        if (reply->error() == QNetworkReply::OperationCanceledError ||
            reply->error() == QNetworkReply::TimeoutError)
          return done(conversionFailure(
              QStringLiteral("云端转换超时，请稍后重试或用 Word／Excel 另存为新格式后打开。") +
              kUnchanged));
        return done(conversionFailure(QStringLiteral("无法连接云端转换服务：") +
                                      reply->errorString() + u'。' + kUnchanged));
      }
      const QByteArray body = finishedReplyBody(reply);
      if (status != 200) return done(conversionFailure(failureText(status, body)));
      QString converted =
          trimmedSpacesAndTabs(QString::fromUtf8(reply->rawHeader("X-Converted-Ext"))).toLower();
      if (converted.startsWith(u'.')) converted.remove(0, 1);
      if (converted != expected || body.isEmpty() || body.size() > OfficeFiles::sizeLimit ||
          !body.startsWith("PK"))
        return done(conversionFailure(invalid));
      done(body);
    });
  });
  return cancel;
}
