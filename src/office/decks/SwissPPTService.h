#pragma once

#include "core/ObservableField.h"
#include "core/OwnerStamp.h"
#include "office/decks/DeckCheckpoint.h"
#include "office/decks/DeckPageScript.h"
#include "office/presentation/DeDirodStream.h"
#include "office/presentation/DeckPage.h"
#include "state/ResumableDeckGenerator.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ConfigManager;
class DeckDesktop;
class DeckSlideWalk;
class PPTSessionStore;
class QNetworkAccessManager;
class QNetworkReply;
class ServiceEndpoint;

// The slide-deck generator: it hands the engine page the Markdown and options, answers the
// page's bridge requests (model calls, checkpoint, input, the finished deck, quality report),
// ends a generation that has had no model activity for five minutes, keeps the page's
// checkpoint per tenant and records finished decks in the presentation history. Main thread.
class SwissPPTService : public QObject, public DeckPage {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds watchdogDelay{300};
  static constexpr int maxModelTokens = 16000;

  using Schedule = std::function<void(std::chrono::milliseconds, QObject*, std::function<void()>)>;
  struct Environment {
    ServiceEndpoint& endpoint;
    QNetworkAccessManager& session;
    ConfigManager& config;
    PPTSessionStore& store;
    // "…/Velto/swiss_ppt_ckpt"; each tenant has its folder inside.
    QString checkpointBase;
    // The event loop's timers when empty; tests fire the watchdog themselves.
    Schedule schedule = {};
    // Save panels, clipboard, browser and file manager of the exports; the system's when none.
    DeckDesktop* desktop = nullptr;
    // Where PowerPoint exports go; the user's Downloads folder when empty.
    QString downloads = {};
  };
  using ExportDone = std::function<void(bool ok, const QString& message)>;

  // A page message that passed the checks: string "reqId" and "cmd", object "args".
  struct BridgeMessage {
    QString reqId;
    QString cmd;
    QJsonObject args;
  };
  static std::optional<BridgeMessage> decodeMessage(const QJsonValue& body);

  explicit SwissPPTService(Environment env, QObject* parent = nullptr);
  ~SwissPPTService() override;

  VELTO_OBSERVABLE(bool, isGenerating, setIsGenerating, false)
  VELTO_OBSERVABLE(QString, status, setStatus, {})
  VELTO_OBSERVABLE(std::optional<QString>, lastHTML, setLastHTML, std::nullopt)
  VELTO_OBSERVABLE(std::optional<QUuid>, currentSessionId, setCurrentSessionId, std::nullopt)
  VELTO_OBSERVABLE(bool, isEditing, setIsEditing, false)
  VELTO_OBSERVABLE(bool, hasResumableGeneration, setHasResumableGeneration, false)
  VELTO_OBSERVABLE(QString, resumableInfo, setResumableInfo, {})

 public:
  // The page the service talks to; held weakly through `owner`. Setting one means a new page
  // that has not loaded yet.
  void attachPage(QObject* owner, DeckPageScript* page);
  bool webViewReady() const { return webViewReady_; }

  void requestGenerate(const QString& markdown, const QString& name,
                       const std::optional<QUuid>& sessionId, const QString& style,
                       const QString& variant, std::optional<int> targetPages) override;
  void resumeGeneration() override;
  void loadDeck(const QString& html, const QUuid& sessionId) override;
  std::optional<QUuid> pageSessionId() const override { return currentSessionId(); }

  void discardCheckpoint();
  void loadResumableCheckpoint();
  // The tenant reset: ends a running generation, forgets the shown deck and empties the page.
  void dropAccountWork();
  void engineLoaded();
  void handleBridge(const BridgeMessage& message);
  // Evaluates `script` in the page and logs (and, with `outputPath`, writes) its result.
  void runScript(const QString& script, const std::optional<QString>& outputPath = std::nullopt);
  void deckGenerated(const QString& html);
  void saveCheckpoint(const QString& json);
  void callPage(const QString& function, const QJsonObject& args);
  void armWatchdog();
  // The checkpoint of the generation running, else of the current tenant.
  QString checkpointURL();
  static std::optional<QString> deckTitle(const QString& markdown);
  static qint64 pageCount(const QString& html);

  // Exports the deck the page shows as a new file at `path` (the app shell's link command).
  void exportDeck(bool pdf, const QString& path, ExportDone done);
  // Saves `html` where the user picks; done(true) when it was written.
  void exportHTML(const QString& name, const QString& html,
                  std::function<void(bool saved, const QString& failure)> done);
  // Publishes `html` to the service; done(link) or done(failure text).
  void publishDeck(const QString& name, const QString& html,
                   std::function<void(bool ok, const QString& linkOrFailure)> done);

  // The tenant reset's view of this service.
  ResumableDeckGenerator& resumable() { return resumable_; }
  void waitForCheckpointWrites() { checkpoint_.waitForIdle(); }

 private:
  class Resumable : public ResumableDeckGenerator {
   public:
    explicit Resumable(SwissPPTService& service) : service_(service) {}
    bool isGenerating() const override { return service_.isGenerating(); }
    void loadResumableCheckpoint() override { service_.loadResumableCheckpoint(); }
    void dropAccountWork() override { service_.dropAccountWork(); }

   private:
    SwissPPTService& service_;
  };

  void evaluate(const QString& script);
  void resolve(const QString& reqId, bool ok, const QJsonValue& payload);
  void dropAnswer(const QString& reqId);
  void startExport(bool pdf, const QString& name, const std::optional<QString>& outPath,
                   ExportDone done);
  void exportCommand(const BridgeMessage& message, bool pdf);
  void publishCommand(const BridgeMessage& message);
  void handlePublishAnswer(QNetworkReply* reply, std::function<void(bool, const QString&)> done);
  void shareLinkReady(const QString& link);
  DeckDesktop& desktop();
  void askModel(const QString& reqId, const QString& system, const QString& prompt);
  void sendGeneration();
  void sendResume();
  void sendDeck();
  void publishCheckpoint(const std::optional<QJsonObject>& checkpoint);
  void beginGeneration(const QString& statusText);
  void endGeneration(const QString& statusText);
  QString tenantCheckpointPath();

  Environment env_;
  Resumable resumable_{*this};
  DeckCheckpoint checkpoint_;
  QPointer<QObject> pageOwner_;
  DeckPageScript* page_ = nullptr;
  bool webViewReady_ = false;
  QString inputMarkdown_;
  QString inputName_ = QStringLiteral("输入");
  QString genStyle_ = QStringLiteral("swiss");
  QString genVariant_ = QStringLiteral("light");
  std::optional<int> targetPages_;
  bool pendingGenerate_ = false;
  std::optional<QString> pendingLoadHTML_;
  std::optional<QJsonObject> pendingResume_;
  int genToken_ = 0;
  int watchdogTick_ = 0;
  // The owner and checkpoint file a generation began with; it keeps both to its end.
  OwnerStamp genStamp_;
  QString genCheckpointPath_;
  // The export running of each kind, held until it reports.
  std::unique_ptr<DeckSlideWalk> pptxExporter_;
  std::unique_ptr<DeckSlideWalk> pdfExporter_;
  std::unique_ptr<DeckDesktop> systemDesktop_;
};
