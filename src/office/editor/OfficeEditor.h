#pragma once

#include "core/OwnerStamp.h"
#include "office/OfficeConversion.h"
#include "office/OfficeFiles.h"
#include "office/OfficeOutcome.h"
#include "office/OfficeReferences.h"
#include "office/editor/OfficeEditorClock.h"
#include "office/editor/OfficeEditorWorkspace.h"
#include "office/editor/OfficePrintJob.h"
#include "web/host/WebView.h"
#include "web/host/WebViewDelegate.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class ConfigManager;
struct SaveRun;
class OfficeEditorPages;
class OfficeFileIO;
class OfficePrivateClipboard;
struct PageScriptResult;
class QNetworkRequest;
class QWebEngineProfile;
class SettingsStore;
class WebDialogs;
struct ScriptMessage;

// One open local document in the editor page: its path, the web view that shows the page,
// the page's mirrored state, the file's baseline on disk and the work in flight. The page
// edits; this object owns every disk access and every message to and from the page. Main
// thread; every asynchronous step re-checks the account, the page instance and `closed`.
class OfficeEditor : public QObject, public RefusingWebViewDelegate {
  Q_OBJECT

 public:
  struct Parts {
    ConfigManager& config;
    SettingsStore& settings;
    OfficeFileIO& io;
    WebDialogs& dialogs;
    QWebEngineProfile* profile;                        // the app's persistent profile
    std::shared_ptr<OfficeEditorWorkspace> workspace;  // none: NoOfficeEditorWorkspace
    std::shared_ptr<OfficeEditorClock> clock;          // none: the event loop's timers
    QUrl base;                                         // empty: the shipped editor page
    std::shared_ptr<OfficePrinter> printer;            // none: the system print dialog
    // The app's one private clipboard; none: copy and paste between pages is refused.
    std::shared_ptr<OfficePrivateClipboard> clipboard;
    // The app's one conversion of .doc and .xls files, and the service client's common
    // headers for its upload; none: legacy files cannot be opened.
    OfficeConversion* conversion = nullptr;
    std::function<void(QNetworkRequest&)> applyHeaders;
    // The spare pages loaded ahead; none: every editor loads its page itself.
    OfficeEditorPages* pages = nullptr;
  };
  using Reply = std::function<void(OfficeOutcome<QJsonObject>)>;
  using Done = std::function<void(OfficeOutcome<OfficeDone>)>;
  // The open payload, or why there is none; nothing when a newer opening or the close
  // cancelled its conversion.
  using PayloadDone = std::function<void(std::optional<OfficeOutcome<QJsonObject>>)>;

  static constexpr const char* proto = "ivra/local/1";
  static constexpr const char* pageName = "office-editor";
  static constexpr const char* handlerName = "veltoOffice";

  // Makes the web view and starts loading the page for `path`.
  OfficeEditor(const QString& path, Parts parts, QObject* parent = nullptr);
  ~OfficeEditor() override;

  // Published to the views (`changed` on every change).
  QString status() const { return status_; }
  // The status line's text; the pane writes a failed action's reason here too.
  void setStatus(const QString& text);
  bool dirty() const { return dirty_; }
  bool loaded() const { return loaded_; }
  bool readOnly() const { return readOnly_; }
  bool converting() const { return converting_; }
  QString title() const { return title_; }

  QString path() const { return path_; }
  QUrl base() const { return base_; }
  QUrl pageURL() const;
  // The editor page of `kind` on `base`.
  static QUrl pageURL(const QUrl& base, const QString& kind);
  std::optional<QString> instance() const { return instance_; }
  std::optional<QString> documentKey() const { return documentKey_; }
  QString expectedKey() const { return expectedKey_; }
  std::optional<QString> baseline() const { return baseline_; }
  qint64 revision() const { return revision_; }
  QSet<QString> commands() const { return commands_; }
  const OfficeReferences& references() const { return references_; }
  bool conflict() const { return conflict_; }
  bool originalReadOnly() const { return originalReadOnly_; }
  bool saving() const { return saving_; }
  bool navigating() const { return navigating_; }
  bool closed() const { return closed_; }
  bool processCrashed() const { return processCrashed_; }
  WebView* webView() const { return web_; }
  bool privateClipboardSupported() const { return privateClipboardSupported_; }
  qsizetype printJobs() const { return static_cast<qsizetype>(printJobs_.size()); }
  std::optional<QUuid> conversionGeneration() const { return conversionGeneration_; }
  bool hasConversionTask() const { return static_cast<bool>(conversionTask_); }

  // The payload of "open" and "reload" for a snapshot of `path`; a .doc or .xls file is first
  // converted through the service (a running conversion is cancelled, this one takes over).
  void makeOpenPayload(const OfficeSnapshot& snapshot, PayloadDone done);
  // Ends the conversion bookkeeping of `generation`; a newer conversion's state stays.
  void finishConversion(const std::optional<QUuid>& generation);

  // The page check: the editor base's scheme, host and port, and "/office-native-host.html".
  static bool isEditorPage(const QUrl& url, const QUrl& base);
  // Whether a frame at `url` would share the editor page's origin (blobs counted as such).
  static bool isOfPageOrigin(const QUrl& url, const QUrl& base);
  // The script that gives the editor page (and only it) its `__VELTO_OFFICE_NATIVE__`.
  static QString nativeScript(const QUrl& base);
  // Hands `envelope` to the editor page in `view` through its receiver; `done` as
  // `PageScriptCall::run` calls it.
  static void deliver(WebView& view, const QJsonObject& envelope,
                      std::function<void(const PageScriptResult&)> done);
  bool isCurrentAccount() const;
  // Whether an agent payload names this very buffer: its instance and document key, and an
  // integral "expectedRevision" (compared by the page, not here).
  static bool matchesTarget(const QJsonObject& payload, const std::optional<QString>& instance,
                            const std::optional<QString>& documentKey);

  // The bridge. `send` posts one envelope; `request` awaits its `<command>.result`.
  OfficeOutcome<OfficeDone> send(const QString& type, const QJsonObject& payload,
                                 const std::optional<QString>& reqId = std::nullopt);
  void request(const QString& command, const QJsonObject& payload, Reply done);
  void failPendingRequests();
  qsizetype pendingRequests() const { return static_cast<qsizetype>(pending_.size()); }
  // The filter of every message the page posts on "veltoOffice".
  void acceptsMessage(const ScriptMessage& message);

  void sendHostState();
  // Quotes the page's current selection into `references` (a spreadsheet target names the
  // sheet and range the caller expects) and refreshes the page's chips.
  void addSelectionReference(std::optional<QJsonObject> target, Done done);
  // Drops the references the page no longer matches and sends it the rest.
  void syncReferences(Done done);
  // Drops every waiting reference (the page's chips follow at the next sync).
  void clearReferences() {
    references_.clear();
    Q_EMIT changed();
  }
  // The references of that instance, document and revision for a chat turn; none wait after.
  QJsonArray drainReferences(const QString& instance, const QString& document, qint64 revision);
  void trySyncReferences();
  // "configure" with the app's theme now.
  void applyTheme(Done done);
  void setMode(bool view, Done done);
  void save(bool saveAs, Done done);
  // A CSV document's workbook copy, written where the user picks and then opened (the files
  // menu's "export as XLSX"); the CSV file and its unsaved edits stay as they are.
  void exportXlsxCopy(Done done);
  void checkDiskChanges(bool force, std::function<void()> done = {});
  // True once the editor is closed; false when it stays open (with the reason in `status`).
  void requestClose(std::function<void(bool)> done);
  // The close of a quit that asks nothing: a page that answers is told to close keeping its
  // unsaved typing as its draft, and the editor lets go once it did, after `quitPageWait`
  // without an answer, or at once when its page process is gone or holds no document yet. No
  // page of it loads again from the call on. `done` runs once, queued, as the editor goes.
  void closeForQuit(std::function<void()> done);
  static constexpr std::chrono::milliseconds quitPageWait{2000};
  void teardown();
  void reconnect();

  // WebViewDelegate: the page's navigation, downloads, dialogs and process.
  bool allowNavigation(WebView* view, const QUrl& url, QWebEnginePage::NavigationType type,
                       bool isMainFrame) override;
  void newWindowRequested(WebView* view, QWebEngineNewWindowRequest& request) override;
  QStringList chooseFiles(WebView* view, QWebEnginePage::FileSelectionMode mode,
                          const QStringList& acceptedMimeTypes) override;
  void downloadRequested(WebView* view, QWebEngineDownloadRequest* download) override;
  void loadFinished(WebView*) override {}
  void loadFailed(WebView* view, int code, const QString& description, bool afterCommit) override;
  void renderProcessTerminated(WebView* view) override;
  void windowCloseRequested(WebView*) override {}
  std::optional<WebPageDialogAnswer> pageDialog(WebView* view,
                                                const WebPageDialog& dialog) override;

 Q_SIGNALS:
  void changed();

 private:
  struct Pending {
    Reply done;
    OfficeEditorClock::Cancel deadline;
    std::optional<QString> instance;
  };
  struct Opening;
  struct Capture;
  struct Identity {
    QString path;
    QString key;
    QString baseline;
  };

  void reloadEditorPage();
  void closeContent(const QString& why);
  void publish();
  void resolveRequest(const QString& reqId, OfficeOutcome<QJsonObject> outcome);
  void expireRequest(const QString& reqId);
  std::chrono::milliseconds deadlineFor(const QString& command) const;
  QString currentDocumentKey(const QString& path) const;

  // Page messages.
  void handleMessage(const QJsonObject& body);
  void handleReady(const QString& instanceId, const QJsonObject& payload);
  void applyState(const QJsonObject& envelope, const QJsonObject& payload);
  void armAutoSave(const QJsonObject& payload);
  void runAutoSave();

  void handleReferenceRequest(const QJsonObject& payload);
  OfficeOutcome<OfficeDone> handlePrivateClipboard(const QJsonObject& payload);
  void lookUpClipboard(const QString& requestId, const QString& token, int lookups);
  void replyClipboard(const QString& requestId, const QJsonObject& answer);
  OfficeOutcome<OfficeDone> acceptPrintRequest(const QJsonObject& payload);
  void printFinished(const QString& requestId, const std::optional<QString>& instance,
                     const std::optional<QString>& documentKey, bool ok, const QString& message);
  void readSelection(std::shared_ptr<Capture> capture);
  void keepSelection(std::shared_ptr<Capture> capture, const QJsonObject& selection);

  // Opening into the page.
  void openStep(std::shared_ptr<Opening> opening, int step);
  bool openingCurrent(const Opening& opening) const;
  QJsonObject openPayload(const QString& name, const QByteArray& bytes,
                          const QString& baseline) const;
  void showConversionProgress(const QString& text, const std::optional<QString>& instance);
  void cancelConversion();
  void askRecovery(std::shared_ptr<Opening> opening, const QJsonObject& recovery);

  // Saving.
  // The bytes the page exported, from its "base64": a failed result when that is missing, not
  // base64 or longer than the size limit allows.
  static QByteArray::FromBase64Result exportedBytes(const QJsonObject& exported);
  void handleSaveRequest(const std::optional<QString>& instance,
                         const std::optional<QString>& documentKey, const QJsonObject& payload,
                         bool copy);
  void writeExport(const QJsonObject& payload, bool copy, bool saveAsWished, Done done);
  void writeTo(std::shared_ptr<SaveRun> run, const QString& target,
               std::optional<QString> expected);
  void failSave(std::shared_ptr<SaveRun> run, const OfficeError& error);
  void writeXlsxCopy(const QJsonObject& exported, const std::optional<QString>& instance,
                     const std::optional<QString>& document, std::shared_ptr<Done> finish);

  void closeAfterState(const QJsonObject& state, std::function<void(bool)> done);
  void sendClose(bool discard, std::function<void(bool)> done);

  ConfigManager& config_;
  SettingsStore& settings_;
  OfficeFileIO& io_;
  WebDialogs& dialogs_;
  std::shared_ptr<OfficeEditorWorkspace> workspace_;
  std::shared_ptr<OfficeEditorClock> clock_;
  OwnerStamp owner_;
  QString tenant_;
  QString user_;
  QUrl base_;

  QString status_;
  bool dirty_ = false;
  bool loaded_ = false;
  bool readOnly_ = false;
  bool converting_ = false;
  QString title_;

  QString path_;
  QString kind_;
  QString expectedKey_;
  std::optional<QString> instance_;
  std::optional<QString> documentKey_;
  std::optional<QString> baseline_;
  std::optional<Identity> pendingIdentity_;
  qint64 revision_ = 0;
  QSet<QString> commands_;
  QSet<QString> retired_;
  QSet<QString> written_;
  OfficeReferences references_;
  bool originalReadOnly_ = false;
  bool privateClipboardSupported_ = false;
  bool conflict_ = false;
  bool saving_ = false;
  bool navigating_ = false;
  bool closed_ = false;
  bool closing_ = false;
  bool quitting_ = false;
  bool checking_ = false;
  bool processCrashed_ = false;
  // The page was loaded again after its process ended, and has not come up since.
  bool reloadedSinceUp_ = false;
  std::optional<QString> diskStamp_;
  std::optional<qint64> autoSaveRevision_;
  OfficeEditorClock::Cancel autoSave_;
  OfficeEditorClock::Cancel readyDeadline_;
  OfficeEditorClock::Cancel diskTimer_;
  std::map<QString, Pending> pending_;
  std::shared_ptr<OfficePrinter> printer_;
  std::shared_ptr<OfficePrivateClipboard> clipboard_;
  QPointer<OfficeConversion> conversion_;
  std::function<void(QNetworkRequest&)> applyHeaders_;
  // The running conversion: cancelling it also tells its caller that nothing comes.
  OfficeConversion::Cancel conversionTask_;
  std::optional<QUuid> conversionGeneration_;
  std::map<QString, QPointer<OfficePrintJob>> printJobs_;
  QPointer<WebView> web_;
};
