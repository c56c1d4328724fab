#include "features/preview/ExcelPreviewView.h"

#include "agent/actions/ShownWorkbooks.h"
#include "agent/server/NativeActionLimits.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/LoggedText.h"
#include "core/LoopbackProof.h"
#include "features/preview/PreviewNoticeBar.h"
#include "features/preview/PreviewViewKit.h"
#include "platform/FinishedReplyBody.h"
#include "ui/AppFont.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/SpinnerView.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"
#include "web/ShippedPages.h"
#include "web/host/WebView.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWebEngineProfile>

namespace {

const QString kTag = QStringLiteral("ExcelPreview");
const QString kFormatError = QStringLiteral("数据格式错误");

void excelLog(const QString& message, AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(kTag, message, level);
}

QVBoxLayout* centred(QWidget* page) {
  auto* column = kitColumn(page, {20, 0, 20, 0}, 8);
  column->addStretch(1);
  return column;
}

}  // namespace

const std::chrono::milliseconds ExcelPreviewView::replyWait =
    NativeActionLimits::spreadsheetReadTimeLimit + std::chrono::seconds(10);

ExcelPreviewView::ExcelPreviewView(const QString& filePath, bool showsHeader,
                                   ExcelPreviewEndpoint endpoint, QNetworkAccessManager& network,
                                   ConfigManager& config, ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      filePath_(filePath),
      shown_(ShownWorkbooks::show(filePath)),
      showsHeader_(showsHeader),
      endpoint_(std::move(endpoint)),
      network_(network),
      config_(config),
      theme_(theme) {
  setObjectName(QStringLiteral("ExcelPreviewView"));
  auto* column = kitColumn(this, {}, 0);
  if (showsHeader_) {
    auto* header = new QWidget(this);
    auto* row = kitRow(header, {14, 10, 14, 10}, 6);
    headerSymbol_ = kitSymbol(header);
    row->addWidget(headerSymbol_);
    headerName_ = kitLabel(PreviewViewKit::fileName(filePath_),
                           kitFont(KitTextStyle::body, QFont::DemiBold), {}, header);
    row->addWidget(headerName_, 1);
    headerSpinner_ = new SpinnerView(12, theme_.currentTheme().secondaryLabel, header);
    row->addWidget(headerSpinner_);
    column->addWidget(header);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setObjectName(QStringLiteral("ExcelPreviewDivider"));
    column->addWidget(divider);
  }
  auto* bodyHolder = new QWidget(this);
  body_ = new QStackedLayout(bodyHolder);
  column->addWidget(bodyHolder, 1);

  loadingPage_ = new QWidget(bodyHolder);
  QVBoxLayout* loading = centred(loadingPage_);
  loading->addWidget(new SpinnerView(20, theme_.currentTheme().secondaryLabel, loadingPage_), 0,
                     Qt::AlignHCenter);
  QLabel* reading =
      kitLabel(QStringLiteral("正在读取文件..."), kitFont(KitTextStyle::body), {}, loadingPage_);
  reading->setAlignment(Qt::AlignCenter);
  secondaryTexts_ << reading;
  loading->addWidget(reading);
  loading->addStretch(1);

  failedPage_ = new QWidget(bodyHolder);
  QVBoxLayout* failed = centred(failedPage_);
  failedSymbol_ = kitSymbol(failedPage_);
  failed->addWidget(failedSymbol_, 0, Qt::AlignHCenter);
  failedText_ = kitLabel({}, kitFont(KitTextStyle::body), {}, failedPage_);
  failedText_->setAlignment(Qt::AlignCenter);
  failedText_->setWordWrap(true);
  secondaryTexts_ << failedText_;
  failed->addWidget(failedText_);
  auto* retry = new KitButton(QStringLiteral("重试"), KitButton::Kind::secondary, failedPage_);
  connect(retry, &KitButton::clicked, this, &ExcelPreviewView::loadSheet);
  failed->addWidget(retry, 0, Qt::AlignHCenter);
  failed->addStretch(1);

  loadedPage_ = new QWidget(bodyHolder);
  auto* loaded = kitColumn(loadedPage_, {}, 0);
  banner_ = new PreviewNoticeBar(theme_, loadedPage_);
  banner_->setObjectName(QStringLiteral("ExcelPreviewBanner"));
  connect(banner_, &PreviewNoticeBar::openFullFile, this,
          [this] { Q_EMIT openFullFile(filePath_); });
  loaded->addWidget(banner_);
  for (QWidget* page : {loadingPage_, failedPage_, loadedPage_}) body_->addWidget(page);

  connect(&theme_, &ThemeManager::themeChanged, this, &ExcelPreviewView::applyTheme);
  applyTheme();
  setState(LoadState::loading);
}

ExcelPreviewView::~ExcelPreviewView() = default;

WebView* ExcelPreviewView::sheetPage() const {
  return page_;
}

QString ExcelPreviewView::bannerText() const {
  if (!totalRows_) return {};
  return QStringLiteral("表格较大（共 %1 行），只显示了前 %2 行").arg(*totalRows_).arg(rowLimit);
}

void ExcelPreviewView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  loadSheet();
}

void ExcelPreviewView::loadSheet() {
  setState(LoadState::loading);
  const int generation = ++generation_;
  // Each read is a reader process of its own: a second one for the same file only doubles the
  // cost, so the newest ask waits for the running one.
  if (inFlight_) {
    askedAgain_ = true;
    return;
  }
  askedAgain_ = false;
  ++requestCount_;
  const OwnerStamp stamp = config_.ownerStamp();
  // No server of ours listens: the token and the path go nowhere, least of all to whoever holds
  // the usual port.
  if (!endpoint_.url.isValid() || endpoint_.url.port() <= 0) {
    failure_ = QStringLiteral("本机表格服务没有启动，暂时无法预览表格");
    setState(LoadState::failed);
    return;
  }
  const QByteArray nonce = LoopbackProof::newNonce();
  QNetworkRequest request(endpoint_.url);
  request.setRawHeader(LoopbackProof::nonceHeader, nonce);
  request.setTransferTimeout(int(replyWait_.count()));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  request.setRawHeader("Authorization", "Bearer " + endpoint_.token);
  const QJsonObject body{{QStringLiteral("action"), QStringLiteral("read_excel")},
                         {QStringLiteral("path"), filePath_},
                         {QStringLiteral("max_rows"), rowLimit}};
  QNetworkReply* reply = network_.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
  inFlight_ = reply;
  connect(reply, &QNetworkReply::finished, this, [this, reply, generation, stamp, nonce] {
    reply->deleteLater();
    inFlight_ = nullptr;
    if (askedAgain_) {
      loadSheet();
      return;
    }
    if (generation != generation_) return;
    if (!config_.ownsWork(stamp)) {
      excelLog(QStringLiteral("丢弃上一位用户的表格回复 file=") + LoggedText::path(filePath_));
      return;
    }
    const QByteArray data = finishedReplyBody(reply);
    // A transfer time-out ends as "Operation canceled", which says nothing to the user.
    if (reply->error() == QNetworkReply::OperationCanceledError && data.isEmpty()) {
      failure_ = QStringLiteral("读取超时：表格 %1 秒内没有读完，文件可能过大或已损坏")
                     .arg(replyWait_.count() / 1000);
      setState(LoadState::failed);
      return;
    }
    if (reply->error() != QNetworkReply::NoError && data.isEmpty()) {
      applyReply(std::nullopt, reply->errorString());
      return;
    }
    // Only our server knows the token the proof is keyed with.
    if (reply->rawHeader(LoopbackProof::proofHeader) !=
        LoopbackProof::proof(endpoint_.token, nonce)) {
      excelLog(
          QStringLiteral("⚠️ 表格回复不是本机 Velto 服务给的，已丢弃 file=") +
          LoggedText::path(filePath_));
      failure_ = QStringLiteral("表格回复不是来自本机 Velto 服务，已忽略");
      setState(LoadState::failed);
      return;
    }
    applyReply(data, std::nullopt);
  });
}

void ExcelPreviewView::applyReply(const std::optional<QByteArray>& data,
                                  const std::optional<QString>& failure) {
  const auto fail = [this](const QString& text) {
    failure_ = text;
    setState(LoadState::failed);
  };
  if (failure) return fail(QStringLiteral("读取失败：") + *failure);
  const QJsonDocument document = data ? QJsonDocument::fromJson(*data) : QJsonDocument();
  if (!document.isObject()) return fail(kFormatError);
  const QJsonObject reply = document.object();
  const QJsonObject inner = reply.value(QStringLiteral("data")).toObject();
  const bool nested = !reply.value(QStringLiteral("sheets")).isString() &&
                      inner.value(QStringLiteral("sheets")).isString();
  const QJsonValue sheets =
      nested ? inner.value(QStringLiteral("sheets")) : reply.value(QStringLiteral("sheets"));
  if (!sheets.isString()) {
    const QJsonValue error = reply.value(QStringLiteral("error"));
    return fail(error.isString() ? error.toString() : kFormatError);
  }
  // The page takes nothing but a list of sheets.
  if (!QJsonDocument::fromJson(sheets.toString().toUtf8()).isArray()) return fail(kFormatError);
  const bool cutAtTop = reply.value(QStringLiteral("truncated")).isBool();
  const QJsonObject cut = cutAtTop || !reply.contains(QStringLiteral("data")) ? reply : inner;
  if (cut.value(QStringLiteral("truncated")).toBool()) {
    const QJsonValue rows = cut.value(QStringLiteral("maxRows"));
    const double number = rows.toDouble(-1);
    totalRows_ = rows.isDouble() && number == double(qint64(number)) ? int(number) : 0;
  } else {
    totalRows_.reset();
  }
  sheetJSON_ = sheets.toString();
  setState(LoadState::loaded);
}

void ExcelPreviewView::agentTurnChanged(bool pending, const QStringList& lastMessageToolNames) {
  if (loadState_ != LoadState::loaded || pending) return;
  if (lastMessageToolNames.contains(QStringLiteral("write_excel"))) loadSheet();
}

void ExcelPreviewView::setState(LoadState state) {
  loadState_ = state;
  if (headerSpinner_) headerSpinner_->setVisible(state == LoadState::loading);
  switch (state) {
    case LoadState::loading:
      body_->setCurrentWidget(loadingPage_);
      break;
    case LoadState::failed:
      failedText_->setText(failure_);
      body_->setCurrentWidget(failedPage_);
      break;
    case LoadState::loaded:
      banner_->present(QStringLiteral("scissors"), bannerText(), true);
      body_->setCurrentWidget(loadedPage_);
      break;
  }
  if (state != LoadState::loaded && page_) {
    // Out of the layout now; a new page is built when the sheet is shown again.
    page_->hide();
    page_->deleteLater();
    page_ = nullptr;
    pageReady_ = false;
  }
  if (state == LoadState::loaded) showSheetInPage();
  Q_EMIT stateChanged();
}

void ExcelPreviewView::showSheetInPage() {
  if (!page_) {
    page_ = WebView::makeIsolated(loadedPage_);
    page_->setObjectName(QStringLiteral("ExcelSheetPage"));
    ShippedPages::install(page_->page()->profile());
    static_cast<QVBoxLayout*>(loadedPage_->layout())->addWidget(page_, 1);
    connect(page_, &WebView::loadFinished, this, [this](bool ok) {
      if (!ok) {
        excelLog(QStringLiteral("加载失败: 表格页面没有打开"), AppLogger::Level::error);
        return;
      }
      excelLog(QStringLiteral("页面加载完成"));
      pageReady_ = true;
      showSheetInPage();
    });
    page_->loadURL(ShippedPages::base(QStringLiteral("sheet-preview"))
                       .resolved(QUrl(QStringLiteral("sheet.html"))));
    return;
  }
  if (!pageReady_) return;
  // Base64 text is inert in a script: the page decodes and parses it as JSON.
  const QString encoded = QString::fromLatin1(sheetJSON_.toUtf8().toBase64());
  page_->evaluate(
      QStringLiteral("window.veltoSheet ? window.veltoSheet.show('%1') : false").arg(encoded),
      [this, page = QPointer<WebView>(page_)](const QVariant& taken) {
        if (!page || page != page_ || !taken.toBool()) return;
        ++shownCount_;
        Q_EMIT sheetShown();
      });
}

void ExcelPreviewView::applyTheme() {
  const Theme& theme = theme_.currentTheme();
  if (headerSymbol_) {
    kitSetSymbol(headerSymbol_, QStringLiteral("tablecells"), theme.secondaryLabel, 13);
    kitSetTextColour(headerName_, theme.secondaryLabel);
  }
  for (QLabel* label : secondaryTexts_) kitSetTextColour(label, theme.secondaryLabel);
  kitSetSymbol(failedSymbol_, QStringLiteral("exclamationmark.triangle"),
               withOpacity(theme.secondaryLabel, 0.4), 28);
  for (SpinnerView* spinner : findChildren<SpinnerView*>()) spinner->setColor(theme.secondaryLabel);
}
