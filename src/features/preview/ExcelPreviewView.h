#pragma once

#include "core/OwnerStamp.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class ConfigManager;
class PreviewNoticeBar;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QStackedLayout;
class SpinnerView;
class ThemeManager;
class WebView;
namespace ShownWorkbooks {
class Registration;
}

// Where the spreadsheet preview asks for a workbook's cells: the local action server's address
// and its per-launch token, sent as a Bearer header.
struct ExcelPreviewEndpoint {
  QUrl url;
  QByteArray token;
};

// The spreadsheet preview of one workbook: the local action server reads its first 2000 rows
// per sheet ("read_excel"), and a shipped page shows them read-only in the spreadsheet
// component, with a banner when a sheet had more rows. Only the reply to the newest request,
// made for the owner still signed in, is applied.
class ExcelPreviewView : public QWidget {
  Q_OBJECT

 public:
  enum class LoadState { loading, loaded, failed };
  static constexpr int rowLimit = 2000;
  // How long a reply is waited for: the server's own limit for the reader and a margin for its
  // answer, so the view never gives up while the reader still runs.
  static const std::chrono::milliseconds replyWait;

  ExcelPreviewView(const QString& filePath, bool showsHeader, ExcelPreviewEndpoint endpoint,
                   QNetworkAccessManager& network, ConfigManager& config, ThemeManager& theme,
                   QWidget* parent = nullptr);
  ~ExcelPreviewView() override;

  const QString& filePath() const { return filePath_; }
  LoadState loadState() const { return loadState_; }
  const QString& failureText() const { return failure_; }
  const std::optional<int>& totalRows() const { return totalRows_; }
  const QString& sheetJSON() const { return sheetJSON_; }
  QString bannerText() const;
  WebView* sheetPage() const;
  // How many times the page took a sheet list.
  int shownCount() const { return shownCount_; }

  // Asks the local action server for the workbook again. While a request is out, no second one
  // starts: the newest ask is sent once the running one has ended (its reply is then dropped).
  void loadSheet();
  void setReplyWait(std::chrono::milliseconds wait) { replyWait_ = wait; }
  // How many requests this view has sent.
  int requestCount() const { return requestCount_; }
  // The reply's body, or the transport's failure text.
  void applyReply(const std::optional<QByteArray>& data, const std::optional<QString>& failure);
  // The chat's turn changed: once it is over, a last message whose steps wrote a workbook
  // reloads a loaded preview.
  void agentTurnChanged(bool pending, const QStringList& lastMessageToolNames);

 Q_SIGNALS:
  void openFullFile(const QString& path);
  void stateChanged();
  void sheetShown();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void setState(LoadState state);
  void showSheetInPage();
  void applyTheme();

  QString filePath_;
  // Lets the action server read exactly this workbook while it is shown, bound folder or not.
  std::unique_ptr<ShownWorkbooks::Registration> shown_;
  bool showsHeader_;
  ExcelPreviewEndpoint endpoint_;
  QNetworkAccessManager& network_;
  ConfigManager& config_;
  ThemeManager& theme_;
  LoadState loadState_ = LoadState::loading;
  QString failure_;
  std::optional<int> totalRows_;
  QString sheetJSON_;
  int generation_ = 0;
  int shownCount_ = 0;
  int requestCount_ = 0;
  QPointer<QNetworkReply> inFlight_;
  bool askedAgain_ = false;
  std::chrono::milliseconds replyWait_ = replyWait;
  bool pageReady_ = false;

  QLabel* headerSymbol_ = nullptr;
  QLabel* headerName_ = nullptr;
  SpinnerView* headerSpinner_ = nullptr;
  QStackedLayout* body_;
  QWidget* loadingPage_;
  QList<QLabel*> secondaryTexts_;
  QWidget* failedPage_;
  QLabel* failedSymbol_;
  QLabel* failedText_;
  QWidget* loadedPage_;
  PreviewNoticeBar* banner_;
  QPointer<WebView> page_;
};
