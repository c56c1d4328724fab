#pragma once

#include "core/Notices.h"
#include "core/ObservableField.h"
#include "core/OwnerStamp.h"
#include "features/clouddocs/DocInboxRecords.h"
#include "state/TenantResettable.h"
#include "workspace/personas/PersonaDelegateFrames.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

class ConfigManager;
class QNetworkAccessManager;
class ServiceEndpoint;

// The system notification a pushed mention asks for.
struct DocMentionNotice {
  QString title;
  QString body;
  QString mentionId;
  QString docId;
  QString tenantCode;
  std::optional<CloudDocAnchor> anchor;

  friend bool operator==(const DocMentionNotice&, const DocMentionNotice&) = default;
};

using OptionalCount = std::optional<qint64>;
using OptionalText = std::optional<QString>;

// The user's cloud-document inbox: the first page of the mentions and of the shared documents
// with their unread counts, pushed mentions turned into list entries and one notification
// each, and a refresh when the user comes back to the app. The library page shows the inbox;
// it hears only short change notices. One per process, main thread.
class CloudDocInboxService : public QObject, public TenantResettable {
  Q_OBJECT

 public:
  static constexpr int pageSize = 50;
  static constexpr int requestTimeoutMs = 20'000;
  static constexpr int noticeMemory = 500;

  CloudDocInboxService(ServiceEndpoint& endpoint, QNetworkAccessManager& network,
                       const ConfigManager& config, QObject* parent = nullptr);

  VELTO_OBSERVABLE(QList<DocMention>, mentions, setMentions, {})
  VELTO_OBSERVABLE(OptionalCount, unread, setUnread, std::nullopt)
  VELTO_OBSERVABLE(bool, mentionsLoading, setMentionsLoading, false)
  VELTO_OBSERVABLE(bool, mentionsLoadingMore, setMentionsLoadingMore, false)
  VELTO_OBSERVABLE(bool, mentionsHasMore, setMentionsHasMore, false)
  VELTO_OBSERVABLE(qint64, mentionsTotal, setMentionsTotal, 0)
  VELTO_OBSERVABLE(int, mentionsLoadedCount, setMentionsLoadedCount, 0)
  VELTO_OBSERVABLE(OptionalText, mentionsError, setMentionsError, std::nullopt)
  VELTO_OBSERVABLE(QList<SharedDoc>, sharedDocs, setSharedDocs, {})
  VELTO_OBSERVABLE(bool, sharedLoading, setSharedLoading, false)
  VELTO_OBSERVABLE(bool, sharedLoadingMore, setSharedLoadingMore, false)
  VELTO_OBSERVABLE(bool, sharedHasMore, setSharedHasMore, false)
  VELTO_OBSERVABLE(qint64, sharedTotal, setSharedTotal, 0)
  VELTO_OBSERVABLE(OptionalText, sharedError, setSharedError, std::nullopt)
  VELTO_OBSERVABLE(OptionalCount, sharedUnread, setSharedUnread, std::nullopt)

 public:
  // The sidebar's badge: unread mentions plus unread shared documents; none while both are
  // unknown.
  OptionalCount totalUnread() const;

  bool unreadOnly() const { return unreadOnly_; }
  // A new value reloads the mentions.
  void setUnreadOnly(bool value);

  // Whether a caller (the sidebar's first showing, the library page) started a load since
  // launch or the last tenant switch.
  bool loadedOnce() const { return loadedOnce_; }
  void setLoadedOnce(bool value) { loadedOnce_ = value; }
  // Both lists afresh, as those callers start them.
  void loadBoth();

  void reloadMentions();
  void reloadShared();

  // One pushed frame of type "mention".
  void handleMentionFrame(const QJsonObject& frame);

  // Registers once for the app's activations.
  void startObservingActivation();
  void handleActivation(const QDateTime& now = QDateTime::currentDateTimeUtc());

  void resetForTenantSwitch();
  void resetForTenantChange() override { resetForTenantSwitch(); }

 Q_SIGNALS:
  void totalUnreadChanged();
  // The library page is told "docInbox.changed" with `kind` ("mention", "resume").
  void libraryPageNotice(const QString& kind);
  // A pushed mention asks for its notification.
  void mentionNotice(const DocMentionNotice& notice);

 private:
  enum class List { mentions, shared };
  // The two paged lists load, fail and log the same way, each through its own fields.
  struct ListFields {
    InboxRequestDomain domain;
    int CloudDocInboxService::*page;
    void (CloudDocInboxService::*setLoading)(const bool&);
    void (CloudDocInboxService::*setLoadingMore)(const bool&);
    void (CloudDocInboxService::*setError)(const OptionalText&);
    void (CloudDocInboxService::*setHasMore)(const bool&);
    void (CloudDocInboxService::*setTotal)(const qint64&);
    const qint64& (CloudDocInboxService::*total)() const;
    void (CloudDocInboxService::*setUnreadCount)(const OptionalCount&);
    const OptionalCount& (CloudDocInboxService::*unreadCount)() const;
    const char* name;
    const char* recordName;
    const char* noUnread;
  };
  static const ListFields& fieldsOf(List list);
  void reload(List list);
  void fetchPage(List list, bool append, qint64 generation);
  void applyPage(List list, bool append, const QJsonObject& data);
  void requestFailed(List list, bool append, const QString& message);
  bool markNoticed(const QString& mentionId);

  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& network_;
  const ConfigManager& config_;
  bool unreadOnly_ = false;
  int mentionsPage_ = 1;
  int sharedPage_ = 1;
  InboxGenerations gens_;
  bool loadedOnce_ = false;
  PersonaResumeGate resumeGate_;
  bool observingActivation_ = false;
  QSet<QString> noticedIds_;
  QStringList noticedOrder_;
  // The notices above that other areas hear, each reported while nothing listens to it.
  Notices notices_{this, "cloudDocInbox", &CloudDocInboxService::libraryPageNotice,
                   &CloudDocInboxService::mentionNotice};
};
