#include "features/scenehall/SceneHallModel.h"

#include "api/SceneHallStores.h"
#include "api/ServerlessAPIClient.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "features/scenehall/SceneHallRules.h"
#include "platform/Clock.h"

#include <QPointer>

#include <algorithm>

namespace {

const QString kAll = QStringLiteral("all");

void logDropped(const QString& what) {
  AppLogger::shared().log(QStringLiteral("SceneHall"),
                          what + QStringLiteral("：发出后账号或租户已换，丢弃"));
}

}  // namespace

SceneHallModel::SceneHallModel(ServerlessAPIClient& client, const ConfigManager& config,
                               const Clock& clock, QObject* parent)
    : QObject(parent), client_(client), config_(config), clock_(clock) {
  searchDebounce_.setSingleShot(true);
  searchDebounce_.setInterval(searchDelayMSecs);
  connect(&searchDebounce_, &QTimer::timeout, this, [this] { applySearch(pendingSearch_); });
}

void SceneHallModel::startFirstPage() {
  loading_ = true;
  loadFailed_ = false;
  nextCursor_.reset();
  fetchPage(0, true, false);
  Q_EMIT changed();
}

void SceneHallModel::loadIfNeeded() {
  if (!items_.isEmpty() || loading_ || refreshing_) return;
  startFirstPage();
}

void SceneHallModel::reloadFirstPage() {
  startFirstPage();
}

void SceneHallModel::resetForTenantSwitch() {
  ++reqSeq_;
  searchDebounce_.stop();
  client_.sceneHallStores().clearSkillDetails();
  viewTotal_ = 0;
  items_.clear();
  categories_.clear();
  cacheByCat_.clear();
  nextCursor_.reset();
  lastLoadedAt_.reset();
  selected_ = kAll;
  search_.clear();
  const bool hadDetail = detail_.has_value();
  detail_.reset();
  loading_ = false;
  refreshing_ = false;
  loadFailed_ = false;
  ++tenantGeneration_;
  Q_EMIT listReplaced();
  Q_EMIT changed();
  if (hadDetail) Q_EMIT detailChanged();
}

void SceneHallModel::refresh() {
  if (refreshing_) return;
  refreshing_ = true;
  loadFailed_ = false;
  nextCursor_.reset();
  client_.sceneHallStores().clearSkillDetails();
  fetchPage(0, true, true);
  Q_EMIT changed();
}

void SceneHallModel::selectCategory(const QString& key) {
  if (key == selected_) return;
  selected_ = key;
  if (const auto cached = cacheByCat_.constFind(key); cached != cacheByCat_.constEnd()) {
    items_ = cached->items;
    nextCursor_ = cached->next;
    loadFailed_ = false;
    loading_ = false;
    // The cached cards stay on screen while a stale entry is fetched again.
    if (clock_.nowMSecsSinceEpoch() - cached->atMSecs > staleAfterMSecs) fetchPage(0, true, false);
  } else {
    items_.clear();
    loading_ = true;
    loadFailed_ = false;
    nextCursor_.reset();
    fetchPage(0, true, false);
  }
  Q_EMIT listReplaced();
  Q_EMIT changed();
}

void SceneHallModel::setSearch(const QString& text) {
  if (text == search_) return;
  search_ = text;
  pendingSearch_ = SceneHallRules::trimmedSearch(text);
  searchDebounce_.start();
  Q_EMIT changed();
}

void SceneHallModel::applySearch(const QString& trimmed) {
  if (trimmed.isEmpty()) {
    if (const auto cached = cacheByCat_.constFind(selected_); cached != cacheByCat_.constEnd()) {
      ++reqSeq_;
      items_ = cached->items;
      nextCursor_ = cached->next;
      viewTotal_ = cached->items.size();
      loading_ = false;
      loadFailed_ = false;
      Q_EMIT listReplaced();
      Q_EMIT changed();
      return;
    }
  }
  startFirstPage();
}

void SceneHallModel::fetchPage(qint64 cursor, bool replace, bool bypassCache) {
  const quint64 seq = ++reqSeq_;
  const QString category = selected_;
  const QString query = SceneHallRules::trimmedSearch(search_);
  client_.fetchSceneHallCatalog(category, cursor, pageLimit,
                                query.isEmpty() ? std::nullopt : std::optional(query), true,
                                bypassCache,
                                [self = QPointer(this), owner = config_.ownerStamp(), seq, category,
                                 query, replace](const std::optional<SceneHallCatalog>& page) {
                                  // Queued, so that an answer given at once still arrives after the
                                  // caller's own steps.
                                  postToMain(self,
                                             [self, owner, seq, category, query, replace, page] {
                                               if (!self->config_.ownsWork(owner))
                                                 return logDropped(QStringLiteral("场景馆目录"));
                                               self->applyPage(seq, category, query, replace, page);
                                             });
                                });
}

void SceneHallModel::applyPage(quint64 seq, const QString& category, const QString& query,
                               bool replace, const std::optional<SceneHallCatalog>& page) {
  if (seq != reqSeq_ || category != selected_ || query != SceneHallRules::trimmedSearch(search_))
    return;
  loading_ = false;
  refreshing_ = false;
  if (!page) {
    if (replace) {
      loadFailed_ = true;
      items_.clear();
      Q_EMIT listReplaced();
    }
    Q_EMIT changed();
    return;
  }
  if (!page->categories.isEmpty()) categories_ = page->categories;
  if (replace)
    items_ = page->items;
  else
    items_.append(page->items);
  nextCursor_ = page->nextCursor;
  viewTotal_ = page->total;
  const qint64 now = clock_.nowMSecsSinceEpoch();
  if (replace) lastLoadedAt_ = now;
  // Pages found by a search are not a category's listing.
  if (query.isEmpty()) cacheByCat_.insert(category, CachedPage{items_, nextCursor_, now});
  if (replace) Q_EMIT listReplaced();
  Q_EMIT changed();
}

void SceneHallModel::handleAppear() {
  if (loading_ || refreshing_) return;
  if (items_.isEmpty()) return startFirstPage();
  if (!lastLoadedAt_ || clock_.nowMSecsSinceEpoch() - *lastLoadedAt_ > staleAfterMSecs) refresh();
}

void SceneHallModel::loadMoreIfLast(const QString& itemId) {
  if (items_.isEmpty() || items_.constLast().id != itemId || !nextCursor_ || loading_) return;
  loading_ = true;
  fetchPage(*nextCursor_, false, false);
  Q_EMIT changed();
}

void SceneHallModel::storeLoadedDetail(const Item& card,
                                       const std::function<void(const Item&)>& then) {
  if (card.detailLoaded) {
    const auto entry = std::find_if(items_.begin(), items_.end(),
                                    [&card](const Item& item) { return item.id == card.id; });
    if (entry != items_.end()) {
      *entry = card;
      Q_EMIT changed();
    }
  }
  if (then) then(card);
}

void SceneHallModel::withFullCard(const Item& item, std::function<void(const Item&)> then) {
  client_.fetchSkillDetailCached(item, [self = QPointer(this), owner = config_.ownerStamp(),
                                        then = std::move(then)](const SceneHallItem& card) {
    postToMain(self, [self, owner, then, card] {
      if (!self->config_.ownsWork(owner)) return logDropped(QStringLiteral("技能详情"));
      self->storeLoadedDetail(card, then);
    });
  });
}

void SceneHallModel::openDetail(const Item& item) {
  if (item.detailLoaded) return setDetail(item);
  withFullCard(item, guarded(this, [this](const Item& card) { setDetail(card); }));
}

void SceneHallModel::setDetail(const std::optional<Item>& item) {
  if (!item && !detail_) return;
  detail_ = item;
  Q_EMIT detailChanged();
}

qint64 SceneHallModel::allCategoriesCount() const {
  qint64 sum = 0;
  for (const Category& category : categories_) sum += category.count;
  return sum;
}

QList<SceneHallModel::ExpertGroup> SceneHallModel::expertGroups() const {
  QList<ExpertGroup> groups;
  for (const Item& item : items_) {
    if (!item.isExpert) continue;
    const QString name = item.expert.isEmpty() ? QStringLiteral("专家") : item.expert;
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&name](const ExpertGroup& g) { return g.name == name; });
    if (group == groups.end()) {
      groups.append(ExpertGroup{name, {}});
      group = std::prev(groups.end());
    }
    group->items.append(item);
  }
  return groups;
}

bool SceneHallModel::showsExpertGroups() const {
  return selected_ == QLatin1String("expert") && SceneHallRules::trimmedSearch(search_).isEmpty() &&
         !expertGroups().isEmpty();
}

QString SceneHallModel::sectionTitle() const {
  if (!SceneHallRules::trimmedSearch(search_).isEmpty()) return QStringLiteral("搜索结果");
  if (selected_ == kAll) return QStringLiteral("全部技能");
  return categoryLabel(selected_);
}

QString SceneHallModel::countCaption() const {
  const qint64 shown = items_.size();
  const auto caption = [shown](std::optional<qint64> total, const QString& tail) {
    QString text = QString::number(shown);
    if (total && shown < *total) text += u'/' + QString::number(*total);
    return text + tail;
  };
  if (!SceneHallRules::trimmedSearch(search_).isEmpty())
    return caption(viewTotal_, QStringLiteral(" 个 · 匹配"));
  std::optional<qint64> total;
  if (selected_ == kAll) {
    total = allCategoriesCount();
  } else {
    const auto found = std::find_if(categories_.cbegin(), categories_.cend(),
                                    [this](const Category& c) { return c.key == selected_; });
    if (found != categories_.cend()) total = found->count;
  }
  return caption(total, QStringLiteral(" 个 · 热度优先"));
}

QString SceneHallModel::categoryLabel(const QString& key) const {
  return SceneHallRules::categoryLabel(categories_, key);
}
