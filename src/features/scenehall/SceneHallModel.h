#pragma once

#include "api/SceneHallCatalog.h"
#include "state/TenantResettable.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class Clock;
class ConfigManager;
class ServerlessAPIClient;

// The scene hall's catalogue: the tenant's skills by category and search, paged by cursor, with
// the last first page of each category kept so that switching back shows it at once. One per
// process, made by the app and shared by the hall page and the sign-in prefetch. Main thread.
//
// Every page request carries a sequence number; a reply is applied only while it is the newest
// request's and the category and trimmed search it was asked for are still current, and only
// for the owner (user and tenant) that asked.
class SceneHallModel : public QObject, public TenantResettable {
  Q_OBJECT

 public:
  using Item = SceneHallItem;
  using Category = SceneHallCategory;

  static constexpr qint64 pageLimit = 200;
  static constexpr int searchDelayMSecs = 280;
  static constexpr qint64 staleAfterMSecs = 600'000;

  struct CachedPage {
    QList<Item> items;
    std::optional<qint64> next;
    qint64 atMSecs = 0;
  };
  struct ExpertGroup {
    QString name;
    QList<Item> items;
  };

  SceneHallModel(ServerlessAPIClient& client, const ConfigManager& config, const Clock& clock,
                 QObject* parent = nullptr);

  // The published state; `changed` follows any change of it, `detailChanged` a change of the
  // detail shown.
  const QList<Category>& categories() const { return categories_; }
  const QList<Item>& items() const { return items_; }
  int tenantGeneration() const { return tenantGeneration_; }
  const QString& selected() const { return selected_; }
  const QString& search() const { return search_; }
  bool loading() const { return loading_; }
  bool loadFailed() const { return loadFailed_; }
  const std::optional<Item>& detail() const { return detail_; }
  bool refreshing() const { return refreshing_; }
  qint64 viewTotal() const { return viewTotal_; }
  std::optional<qint64> nextCursor() const { return nextCursor_; }
  std::optional<qint64> lastLoadedAt() const { return lastLoadedAt_; }
  const QHash<QString, CachedPage>& cacheByCat() const { return cacheByCat_; }
  quint64 reqSeq() const { return reqSeq_; }

  // The sign-in prefetch: a first page unless a list is there or a load runs.
  void loadIfNeeded();
  // Forgets everything of the previous tenant; replies on their way are dropped.
  void resetForTenantSwitch();
  void resetForTenantChange() override { resetForTenantSwitch(); }
  // Reloads the current listing past every cache.
  void refresh();
  void selectCategory(const QString& key);
  // The search field's text as typed; the search runs searchDelayMSecs after the last change.
  void setSearch(const QString& text);
  // The debounced search step with the trimmed text.
  void applySearch(const QString& trimmed);
  // One page of the selected category and search; `replace` for a first page.
  void fetchPage(qint64 cursor, bool replace, bool bypassCache);
  // The first page again: the retry button and a new tenant's generation.
  void reloadFirstPage();
  // The hall's appearing: a first page with no list, a quiet refresh of a list older than ten
  // minutes.
  void handleAppear();
  // The next page once the card of `itemId`, the last one, comes into view.
  void loadMoreIfLast(const QString& itemId);
  // Puts a card that carries its detail in place of the list's entry, then hands it on.
  void storeLoadedDetail(const Item& card, const std::function<void(const Item&)>& then);
  // The detail card: the full card is fetched first unless the item carries it.
  void openDetail(const Item& item);
  void setDetail(const std::optional<Item>& item);
  // The full card of `item`, fetched unless it carries it, merged into the list; then `then`.
  void withFullCard(const Item& item, std::function<void(const Item&)> then);

  qint64 allCategoriesCount() const;
  QList<ExpertGroup> expertGroups() const;
  bool showsExpertGroups() const;
  QString sectionTitle() const;
  QString countCaption() const;
  QString categoryLabel(const QString& key) const;

 Q_SIGNALS:
  void changed();
  void detailChanged();
  // Items replaced as a whole (a first page, a category, a reset), as against appended.
  void listReplaced();

 private:
  void applyPage(quint64 seq, const QString& category, const QString& query, bool replace,
                 const std::optional<SceneHallCatalog>& page);
  void startFirstPage();

  ServerlessAPIClient& client_;
  const ConfigManager& config_;
  const Clock& clock_;
  QTimer searchDebounce_;
  QString pendingSearch_;

  QList<Category> categories_;
  QList<Item> items_;
  int tenantGeneration_ = 0;
  QString selected_ = QStringLiteral("all");
  QString search_;
  bool loading_ = false;
  bool loadFailed_ = false;
  std::optional<Item> detail_;
  bool refreshing_ = false;
  qint64 viewTotal_ = 0;
  std::optional<qint64> nextCursor_;
  std::optional<qint64> lastLoadedAt_;
  QHash<QString, CachedPage> cacheByCat_;
  quint64 reqSeq_ = 0;
};
