#include "office/editor/OfficePrintJob.h"

#include "core/Background.h"
#include "core/Guarded.h"
#include "web/host/WebView.h"

#include <QBuffer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

using namespace std::chrono_literals;

namespace {

const QByteArray kScheme = QByteArrayLiteral("velto-page");

// Serves the one print document at its address and refuses every other one.
class PrintDocument final : public QWebEngineUrlSchemeHandler {
 public:
  PrintDocument(QUrl url, QByteArray html, QObject* parent)
      : QWebEngineUrlSchemeHandler(parent), url_(std::move(url)), html_(std::move(html)) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    if (job->requestUrl() != url_) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    auto* body = new QBuffer(job);
    body->setData(html_);
    job->reply(QByteArrayLiteral("text/html;charset=utf-8"), body);
  }

 private:
  QUrl url_;
  QByteArray html_;
};

// Only the editor's origin and inline data: no file, no network, whatever the HTML names.
class PrintGuard final : public QWebEngineUrlRequestInterceptor {
 public:
  PrintGuard(QUrl base, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent), base_(std::move(base)) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    const bool inline_ = url.scheme() == QLatin1String("data");
    const bool editor =
        url.scheme() == base_.scheme() && url.host() == base_.host() && url.port() == base_.port();
    if (!inline_ && !editor) info.block(true);
  }

 private:
  QUrl base_;
};

}  // namespace

void DialogOfficePrinter::print(QWebEngineView& view, Done done) {
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  QPrintDialog dialog(printer.get(), view.window());
  if (dialog.exec() != QDialog::Accepted) return done(false, QStringLiteral("已取消打印"));
  // The printer is kept until the view has printed onto it.
  QPrinter* target = printer.get();
  QObject::connect(
      &view, &QWebEngineView::printFinished, &view,
      [printer, done](bool ok) { done(ok, ok ? QString() : QStringLiteral("打印失败")); },
      Qt::SingleShotConnection);
  view.print(target);
}

OfficePrintJob::OfficePrintJob(std::shared_ptr<OfficePrinter> printer,
                               std::shared_ptr<OfficeEditorClock> clock, Completion completion,
                               QObject* parent)
    : QObject(parent),
      printer_(printer ? std::move(printer) : std::make_shared<DialogOfficePrinter>()),
      clock_(std::move(clock)),
      completion_(std::move(completion)),
      view_(WebView::makeIsolated()) {
  view_->setAttribute(Qt::WA_DontShowOnScreen);
  view_->resize(kWidth, kHeight);
  QWebEngineSettings* settings = view_->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  connect(view_, &QWebEngineView::loadFinished, this, &OfficePrintJob::loaded);
  // A failed load is reported with the load's own error.
  connect(view_->page(), &QWebEnginePage::loadingChanged, this,
          [this](const QWebEngineLoadingInfo& info) {
            if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                !info.errorString().isEmpty())
              finish(false, info.errorString());
          });
}

OfficePrintJob::~OfficePrintJob() {
  if (deadline_) deadline_();
  delete view_;
}

QWebEngineView* OfficePrintJob::view() const {
  return view_;
}

void OfficePrintJob::start(const QString& html, const QUrl& base) {
  deadline_ = clock_->after(
      30s, this, guarded(this, [this] { finish(false, QStringLiteral("打印内容加载超时")); }));
  const QUrl address = base.resolved(QUrl(QStringLiteral("print.html")));
  QWebEngineProfile* profile = view_->page()->profile();
  profile->installUrlSchemeHandler(kScheme, new PrintDocument(address, html.toUtf8(), profile));
  profile->setUrlRequestInterceptor(new PrintGuard(base, profile));
  view_->load(address);
}

void OfficePrintJob::loaded(bool ok) {
  if (!completion_) return;
  if (!ok) {
    // Only when the load's own error did not come with it.
    postToMain(this, [this] { finish(false, QStringLiteral("打印内容加载失败")); });
    return;
  }
  if (deadline_) deadline_();
  deadline_ = nullptr;
  // After the page's first layout: a print asked for inside the load's own signal finds it unlaid.
  QTimer::singleShot(0, this, [this] { runPrint(); });
}

void OfficePrintJob::runPrint() {
  if (!completion_ || !view_) return;
  printer_->print(*view_,
                  guarded(this, [this](bool ok, const QString& message) { finish(ok, message); }));
}

void OfficePrintJob::finish(bool ok, const QString& message) {
  if (!completion_) return;
  Completion completion = std::move(completion_);
  completion_ = nullptr;
  if (deadline_) deadline_();
  deadline_ = nullptr;
  if (view_) view_->stop();
  completion(ok, message);
}
