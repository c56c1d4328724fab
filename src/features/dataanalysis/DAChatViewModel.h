#pragma once

#include "core/ObservableField.h"
#include "core/OwnerStamp.h"
#include "features/dataanalysis/DAChatMessage.h"
#include "features/dataanalysis/DAChatNeighbours.h"
#include "features/dataanalysis/DAReplies.h"
#include "state/TenantResettable.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <optional>
#include <utility>

class ConfigManager;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class ServiceEndpoint;
class SettingsStore;

// The data-analysis chat: questions asked about the tenant's dashboard, each answered by a task
// on the service whose progress is read every 2 seconds until it is done. Keeps each tenant's
// conversation in the settings store, the question-and-answer history sent with each question,
// and the page context the dashboard last reported. One per process, on the main thread.
//
// Every request belongs to the account that asked and to its question: a reply that comes
// after a sign-out, a tenant switch or an account reset touches no message, counter or store.
class DAChatViewModel : public QObject, public TenantResettable {
  Q_OBJECT

 public:
  static constexpr int kPollIntervalMs = 2000;
  struct Environment {
    QNetworkAccessManager& network;
    const ServiceEndpoint& endpoint;  // the common headers
    const ConfigManager& config;      // the task API base, the user, the tenant, the owner
    SettingsStore& settings;          // the conversation store
    int pollIntervalMs = kPollIntervalMs;
    // How long an answer's status is asked for before it counts as stalled.
    int statusDeadlineMs = kStatusDeadlineMs;
  };
  // Three minutes: the service's longest analyses finish in about one; failed or empty status
  // replies count toward it as the wait they are.
  static constexpr int kStatusDeadlineMs = 180'000;
  static inline const QString kStalledText =
      QStringLiteral("分析超时，以上是目前的步骤，可点击重试继续等待结果");
  static constexpr int kSubmitTimeoutMs = 15'000;
  static constexpr int kStatusTimeoutMs = 10'000;
  static constexpr int kExportTimeoutMs = 60'000;
  static constexpr qsizetype kHistorySent = 20;
  static inline const QString kSubmitFailedText = QStringLiteral("提交失败，请重试");

  explicit DAChatViewModel(Environment environment, QObject* parent = nullptr);
  ~DAChatViewModel() override;

  VELTO_OBSERVABLE(QList<DAChatMessage>, messages, setMessages, {})
  VELTO_OBSERVABLE(bool, isWaiting, setIsWaiting, false)
  VELTO_OBSERVABLE(bool, isExportingDoc, setIsExportingDoc, false)
  // The last answer stalled past its deadline; retryAnalysis() asks for its status again.
  VELTO_OBSERVABLE(bool, canRetryAnalysis, setCanRetryAnalysis, false)
  // The dashboard's latest page context, replaced whole by the centre.
  VELTO_OBSERVABLE(QJsonObject, injectedContext, setInjectedContext, {})
  // A question another part of the app wants in the composer; the chat view takes it.
  VELTO_OBSERVABLE(std::optional<QString>, pendingQuestionDraft, setPendingQuestionDraft,
                   std::nullopt)

 public:
  DAChatNeighboursPort neighbours{"dataAnalysis.neighbours"};

  void sendQuestion(const QString& question, const QString& brandId, const QJsonObject& context);
  void exportToCloudDoc(const QString& content, const std::optional<QString>& title);
  void makePresentation(const QString& text);
  // Asks again for the status of the answer that stalled, with a new deadline.
  void retryAnalysis();
  // Stops the polling, drops every request in flight and, on the next turn, shows the
  // conversation of the account signed in by then; `accountReset` tells the dashboard.
  void resetForAccountChange();
  void resetForTenantChange() override { resetForAccountChange(); }

  // The history entries sent with the next question (at most the last 20 travel).
  const QList<std::pair<QString, QString>>& history() const { return history_; }
  // The settings key of the current tenant's conversation.
  QString historyKey() const;

 Q_SIGNALS:
  void accountReset();

 private:
  void loadHistory();
  void saveMessages();
  void markSubmitFailed(qsizetype answerIndex);
  void handleSubmitReply(QNetworkReply* reply, quint64 question, qsizetype answerIndex,
                         const QString& brandId);
  void startPolling(const QString& taskId, quint64 question, qsizetype answerIndex);
  void pollStatus(const QString& taskId, quint64 question, qsizetype answerIndex);
  void applyStatus(qsizetype answerIndex, const DAReplies::Status& status);
  void handleExportReply(QNetworkReply* reply, const OwnerStamp& owner);
  void stopPolling();
  void markStalled(quint64 question, qsizetype answerIndex);
  // Whether a reply of `question` may still change anything.
  bool owns(quint64 question) const;
  QNetworkReply* send(const QByteArray& method, const QString& query, int timeoutMs,
                      const std::optional<QJsonObject>& body);

  Environment env_;
  const QString cloudBaseURL_;
  QList<std::pair<QString, QString>> history_;
  QString pendingHistoryContent_;
  QTimer* pollingTimer_;
  QElapsedTimer pollingSince_;
  // The stalled answer, for retryAnalysis().
  struct Stalled {
    QString taskId;
    quint64 question = 0;
    qsizetype answerIndex = 0;
  };
  std::optional<Stalled> stalled_;
  QPointer<QNetworkReply> inflightTask_;
  std::pair<qint64, qint64> lastReportedTokens_{0, 0};
  // The question being answered: advanced by each question and each account reset.
  quint64 question_ = 0;
  OwnerStamp questionOwner_;
};
