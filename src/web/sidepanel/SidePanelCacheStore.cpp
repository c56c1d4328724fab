#include "web/sidepanel/SidePanelCacheStore.h"

#include "core/JsonRead.h"
#include "platform/SettingsStore.h"
#include "web/LiveReportLinks.h"
#include "web/host/H5PanelCacheStore.h"
#include "web/host/NfcText.h"
#include "web/sidepanel/SidePanelState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <variant>

namespace {

using OwnerSnapshot = SidePanelCacheStore::OwnerSnapshot;
using TabSnapshot = SidePanelCacheStore::TabSnapshot;

const QString kSidePanelPrefix = QStringLiteral("sidePanel.");

struct SidePanelBucket {
  qint64 v = 0;
  QString tenant;
  QMap<QString, OwnerSnapshot> owners;
};

// Strict reading: a missing required key, a wrong type or an unknown kind or opener anywhere
// makes the whole bucket unreadable.
class BucketDecoder {
 public:
  std::variant<SidePanelBucket, QString> decode(const QByteArray& data) {
    const auto parsed = JsonRead::parseObjectOrWhy(data, QStringLiteral("顶层不是对象"));
    if (const QString* why = std::get_if<QString>(&parsed)) return *why;
    const QJsonObject& root = std::get<QJsonObject>(parsed);
    SidePanelBucket bucket;
    const QJsonValue v = root.value(QStringLiteral("v"));
    if (!v.isDouble() || v.toDouble() != double(qint64(v.toDouble())))
      return QStringLiteral("v 不是整数");
    bucket.v = qint64(v.toDouble());
    if (!root.value(QStringLiteral("tenant")).isString()) return QStringLiteral("tenant 不是文本");
    bucket.tenant = root.value(QStringLiteral("tenant")).toString();
    if (!root.value(QStringLiteral("owners")).isObject()) return QStringLiteral("owners 不是对象");
    const QJsonObject owners = root.value(QStringLiteral("owners")).toObject();
    for (auto it = owners.begin(); it != owners.end(); ++it) {
      path_ = QStringLiteral("owners.") + it.key();
      const std::optional<OwnerSnapshot> owner = ownerSnapshot(it.value());
      if (!owner) return error_;
      bucket.owners.insert(nfcText(it.key()), *owner);
    }
    return bucket;
  }

 private:
  std::nullopt_t fail(const QString& what) {
    error_ = path_ + u' ' + what;
    return std::nullopt;
  }

  std::optional<OwnerSnapshot> ownerSnapshot(const QJsonValue& value) {
    if (!value.isObject()) return fail(QStringLiteral("不是对象"));
    const QJsonObject object = value.toObject();
    OwnerSnapshot owner;
    if (!object.value(QStringLiteral("tabs")).isArray()) return fail(QStringLiteral("tabs 缺失"));
    if (!object.value(QStringLiteral("visible")).isBool())
      return fail(QStringLiteral("visible 缺失"));
    owner.visible = object.value(QStringLiteral("visible")).toBool();
    const QJsonValue active = object.value(QStringLiteral("activeKey"));
    if (active.isString())
      owner.activeKey = active.toString();
    else if (!active.isNull() && !active.isUndefined())
      return fail(QStringLiteral("activeKey 不是文本"));
    const QJsonArray tabs = object.value(QStringLiteral("tabs")).toArray();
    for (qsizetype i = 0; i < tabs.size(); ++i) {
      const std::optional<TabSnapshot> tab = tabSnapshot(tabs[i], i);
      if (!tab) return std::nullopt;
      owner.tabs.append(*tab);
    }
    return owner;
  }

  std::optional<TabSnapshot> tabSnapshot(const QJsonValue& value, qsizetype index) {
    const QString where = QStringLiteral(".tabs[") + QString::number(index) + u']';
    if (!value.isObject()) return fail(where + QStringLiteral(" 不是对象"));
    const QJsonObject object = value.toObject();
    for (const char* key : {"key", "kind", "url", "title", "opener"})
      if (!object.value(QLatin1String(key)).isString())
        return fail(where + u'.' + QLatin1String(key) + QStringLiteral(" 缺失或不是文本"));
    const QJsonValue isolated = object.value(QStringLiteral("isolated"));
    if (!isolated.isUndefined() && !isolated.isNull() && !isolated.isBool())
      return fail(where + QStringLiteral(".isolated 不是布尔"));
    const QString kindText = object.value(QStringLiteral("kind")).toString();
    const std::optional<SidePanelKind> kind = SidePanelKinds::fromRawValue(kindText);
    if (!kind) return fail(where + QStringLiteral(".kind 不认识：") + kindText);
    const QString openerText = object.value(QStringLiteral("opener")).toString();
    const std::optional<SidePanelOpener> opener = SidePanelOpeners::fromRawValue(openerText);
    if (!opener) return fail(where + QStringLiteral(".opener 不认识：") + openerText);
    return TabSnapshot{object.value(QStringLiteral("key")).toString(),
                       *kind,
                       object.value(QStringLiteral("url")).toString(),
                       object.value(QStringLiteral("title")).toString(),
                       *opener,
                       isolated.toBool(false)};
  }

  QString path_;
  QString error_;
};

QJsonObject tabSnapshotJson(const TabSnapshot& tab) {
  QJsonObject object{{QStringLiteral("key"), tab.key},
                     {QStringLiteral("kind"), SidePanelKinds::rawValue(tab.kind)},
                     {QStringLiteral("url"), tab.url},
                     {QStringLiteral("title"), tab.title},
                     {QStringLiteral("opener"), SidePanelOpeners::rawValue(tab.opener)}};
  if (tab.isolated) object.insert(QStringLiteral("isolated"), true);
  return object;
}

QByteArray cacheJsonText(const QString& text) {
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}

QByteArray encodedOwner(const OwnerSnapshot& owner) {
  return QJsonDocument(owner.toJson()).toJson(QJsonDocument::Compact);
}

// The bucket's compact JSON from the owners' encoded snapshots, joined without re-encoding.
QByteArray encodedBucket(const QString& tenant, const QMap<QString, QByteArray>& owners) {
  qsizetype size = 64 + tenant.size() * 3;
  for (auto it = owners.begin(); it != owners.end(); ++it)
    size += it.key().size() * 3 + it->size() + 4;
  QByteArray bucket;
  bucket.reserve(size);
  bucket += "{\"v\":1,\"tenant\":";
  bucket += cacheJsonText(tenant);
  bucket += ",\"owners\":{";
  for (auto it = owners.begin(); it != owners.end(); ++it) {
    if (it != owners.begin()) bucket += ',';
    bucket += cacheJsonText(it.key());
    bucket += ':';
    bucket += *it;
  }
  bucket += "}}";
  return bucket;
}

}  // namespace

OwnerSnapshot OwnerSnapshot::fromState(const SidePanelState& state) {
  OwnerSnapshot snapshot;
  snapshot.visible = state.visible;
  for (const SidePanelTab& tab : state.tabs) {
    if (tab.kind == SidePanelKind::cloudPC) continue;
    snapshot.tabs.append({tab.key, tab.kind, tab.url, tab.title, tab.opener, tab.isolated});
  }
  if (const SidePanelTab* active = state.activeTab();
      active && active->kind != SidePanelKind::cloudPC)
    snapshot.activeKey = active->key;
  return snapshot;
}

QJsonObject OwnerSnapshot::toJson() const {
  QJsonArray list;
  for (const TabSnapshot& tab : tabs) list.append(tabSnapshotJson(tab));
  QJsonObject object{{QStringLiteral("tabs"), list}, {QStringLiteral("visible"), visible}};
  if (activeKey) object.insert(QStringLiteral("activeKey"), *activeKey);
  return object;
}

SidePanelCacheStore SidePanelCacheStore::load(const QString& tenant, SettingsStore& defaults) {
  SidePanelCacheStore store{tenant, {}, std::nullopt, &defaults, {}};
  const QString key = kSidePanelPrefix + tenant;
  QStringList notes;
  if (defaults.contains(key)) {
    const auto decoded = BucketDecoder().decode(defaults.value(key).toByteArray());
    if (const QString* error = std::get_if<QString>(&decoded)) {
      notes = {QStringLiteral("桶 ") + key + QStringLiteral(" 解不开（") + *error +
               QStringLiteral("），整桶丢弃")};
    } else if (const SidePanelBucket& bucket = std::get<SidePanelBucket>(decoded); bucket.v != 1) {
      notes = {QStringLiteral("桶 ") + key + QStringLiteral(" 版本 v") + QString::number(bucket.v) +
               QStringLiteral(" 不认识，整桶丢弃")};
    } else if (bucket.tenant != tenant) {
      notes = {QStringLiteral("桶 ") + key + QStringLiteral(" 里记的租户是 ") + bucket.tenant +
               QStringLiteral("，整桶丢弃")};
    } else {
      store.owners = bucket.owners;
      return store;
    }
    defaults.remove(key);
  }

  // No usable bucket: the old H5 panel cache's report pages become the sessions' report tabs.
  const H5PanelCacheStore old = H5PanelCacheStore::load(tenant, defaults);
  int imported = 0;
  int dropped = 0;
  for (auto it = old.entries.begin(); it != old.entries.end(); ++it) {
    const QString& sessionId = it.key();
    const QUrl url(it.value().url);
    if (url.isValid()) {
      const std::optional<QString> owner = LiveReportLinks::liveReportSessionId(url);
      if (owner && !sameNfcText(*owner, sessionId)) {
        ++dropped;
        continue;
      }
    }
    const QString tabKey = QStringLiteral("report:") + sessionId;
    store.owners.insert(QStringLiteral("s:") + sessionId,
                        {{{tabKey, SidePanelKind::report, it.value().url, it.value().title,
                           SidePanelOpener::server, false}},
                         tabKey,
                         true});
    ++imported;
  }
  save(tenant, store.owners, defaults);
  QString note = QStringLiteral("从老键 h5PanelCache.") + tenant + QStringLiteral(" 迁入 ") +
                 QString::number(imported) + QStringLiteral(" 条");
  if (dropped > 0)
    note += QStringLiteral("、丢弃归属对不上的实时稿 ") + QString::number(dropped) +
            QStringLiteral(" 条");
  if (old.loadNote) note += QStringLiteral("（老键：") + *old.loadNote + QStringLiteral("）");
  notes << note;
  store.loadNote = notes.join(QStringLiteral("；"));
  return store;
}

void SidePanelCacheStore::save(const QString& tenant, const QMap<QString, OwnerSnapshot>& owners,
                               SettingsStore& defaults) {
  QMap<QString, QByteArray> encoded;
  for (auto it = owners.begin(); it != owners.end(); ++it)
    encoded.insert(it.key(), encodedOwner(*it));
  defaults.setValue(kSidePanelPrefix + tenant, encodedBucket(tenant, encoded));
}

void SidePanelCacheStore::update(const QString& ownerKey, const SidePanelState& state) {
  const OwnerSnapshot snapshot = OwnerSnapshot::fromState(state);
  const QString key = nfcText(ownerKey);
  if (snapshot.tabs.isEmpty()) {
    owners.remove(key);
    encodedOwners.remove(key);
  } else {
    owners.insert(key, snapshot);
    encodedOwners.insert(key, encodedOwner(snapshot));
  }
  if (!defaults) return;
  // Owners that came from the load have no encoding yet; removed ones are dropped.
  for (auto it = owners.begin(); it != owners.end(); ++it)
    if (!encodedOwners.contains(it.key())) encodedOwners.insert(it.key(), encodedOwner(*it));
  if (encodedOwners.size() != owners.size())
    encodedOwners.removeIf([this](const auto& entry) { return !owners.contains(entry.key()); });
  defaults->setValue(kSidePanelPrefix + tenant, encodedBucket(tenant, encodedOwners));
}

void SidePanelCacheStore::purgeAll(SettingsStore& defaults) {
  for (const QString& key : defaults.keys())
    if (key.startsWith(kSidePanelPrefix)) defaults.remove(key);
}
