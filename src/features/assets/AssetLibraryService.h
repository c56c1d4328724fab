#pragma once

#include "core/AssetItem.h"
#include "core/ObservableField.h"
#include "core/OwnerStamp.h"
#include "core/Port.h"
#include "core/ServiceURL.h"
#include "features/assets/AssetLibraryNeighbours.h"
#include "features/assets/AssetRecords.h"
#include "state/TenantResettable.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

class AppState;
class ConfigManager;
class QNetworkAccessManager;
class QNetworkReply;
class ServiceEndpoint;

using AssetCounts = QMap<QString, qint64>;
using OptionalAssetUsage = std::optional<AssetUsage>;
using OptionalAssetText = std::optional<QString>;

// The app's model of the user's asset library: the first list page under the filters, the
// summary and the folders, each reload a new generation whose older replies are dropped; the
// items' web addresses, opened in the browser or copied; and items attached to the chat as
// pending attachments that carry their asset reference. The library itself is a page of the
// service's site. One per process, main thread.
class AssetLibraryService : public QObject, public TenantResettable {
  Q_OBJECT

 public:
  using Neighbours = Port<AssetLibraryNeighbours, NullAssetLibraryNeighbours>;
  static constexpr int pageSize = 60;
  static constexpr int requestTimeoutMs = 20'000;

  AssetLibraryService(ServiceEndpoint& endpoint, QNetworkAccessManager& network,
                      const ConfigManager& config, AppState& state, QObject* parent = nullptr);

  VELTO_OBSERVABLE(QList<AssetItem>, items, setItems, {})
  VELTO_OBSERVABLE(AssetCounts, counts, setCounts, {})
  VELTO_OBSERVABLE(QList<AssetCategory>, categories, setCategories, {})
  VELTO_OBSERVABLE(qint64, total, setTotal, 0)
  VELTO_OBSERVABLE(qint64, summaryTotal, setSummaryTotal, 0)
  VELTO_OBSERVABLE(OptionalAssetUsage, usage, setUsage, std::nullopt)
  VELTO_OBSERVABLE(bool, loading, setLoading, false)
  VELTO_OBSERVABLE(bool, loadingMore, setLoadingMore, false)
  VELTO_OBSERVABLE(bool, hasMore, setHasMore, false)
  VELTO_OBSERVABLE(OptionalAssetText, errorMessage, setErrorMessage, std::nullopt)
  VELTO_OBSERVABLE(QList<AssetFolder>, folders, setFolders, {})
  VELTO_OBSERVABLE(qint64, unfiledCount, setUnfiledCount, 0)
  // The filters; setting one does not reload: the caller reloads afterwards.
  VELTO_OBSERVABLE(QString, selectedKind, setSelectedKind, {})
  VELTO_OBSERVABLE(AssetFolderFilter, selectedFolder, setSelectedFolder, {})
  VELTO_OBSERVABLE(QString, keyword, setKeyword, {})
  VELTO_OBSERVABLE(QString, sortKey, setSortKey, QStringLiteral("recent"))

 public:
  Neighbours& neighbours() { return neighbours_; }
  QList<PortState> ports() const { return {neighbours_.state()}; }

  // The first list page, the summary and the folders under the current filters.
  void reload();
  // Forgets what was loaded (kind, keyword and sort stay) and reloads.
  void resetForTenantSwitch();
  void resetForTenantChange() override { resetForTenantSwitch(); }
  // The next list page after the loaded ones; nothing while a page loads or none is left.
  void loadMore();

  static QString displayTitle(const AssetItem& item) { return item.displayTitle(); }
  // Documents on the document site, reports on the API base, stored files at their own
  // http(s) address; none for anything else.
  std::optional<QUrl> webURL(const AssetItem& item) const;
  std::optional<QString> noLinkReason(const AssetItem& item) const;
  void openInBrowser(const AssetItem& item);
  void copyLink(const AssetItem& item);

  // Brings the item into the chat as a pending attachment named `fileName` that carries
  // `kind` and `refId`: into the shown session while it has no messages, else a new one.
  void attachToChat(const AssetItem& item, const QString& fileName, const QString& kind,
                    const QString& refId);
  // The same session rule alone; `done` hears false only when no session could be had.
  void ensureChatSession(std::function<void(bool ready)> done);

  // A thumbnail's bytes (empty when none was fetched) and the type they are handed over with.
  struct Payload {
    QByteArray data;
    QString mimeType;
  };

 Q_SIGNALS:
  // An attachment joined the app state's hand-offs (for tests and logs).
  void attached(const QString& refId);

 private:
  // The item's web address; without one a bubble says why (`fallback` when no reason is known).
  std::optional<QUrl> linkOrWarn(const AssetItem& item, const QString& fallback);
  // "<action> kind=… refId=… ok=…" in the library's log.
  static void logLinkAction(const QString& action, const AssetItem& item, bool ok);
  void fetchPage(bool append, qint64 generation);
  void fetchSummary(qint64 generation);
  void fetchFolders(qint64 generation);
  void pageFailed(bool append, const QString& message);
  void applySummary(const QJsonObject& data);
  QNetworkReply* send(const QUrl& url);
  // A request whose failures change nothing: `apply` hears only current replies with a status.
  void sendQuiet(const QString& path, const ServiceURLQuery& query, qint64 generation,
                 std::function<void(QNetworkReply*)> apply);
  bool isCurrent(qint64 generation, const OwnerStamp& owner) const;
  void attachAfterSession(bool ready, const AssetItem& item, const QString& fileName,
                          const QString& kind, const QString& refId);
  void performAttach(const AssetItem& item, const QString& fileName, const QString& kind,
                     const QString& refId);
  void fetchAttachmentPayload(const AssetItem& item, const QString& fileName,
                              std::function<void(Payload)> done);

  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& network_;
  const ConfigManager& config_;
  AppState& state_;
  Neighbours neighbours_{"assets.neighbours"};
  int page_ = 1;
  qint64 generation_ = 0;
};
