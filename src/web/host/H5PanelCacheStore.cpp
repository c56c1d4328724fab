#include "web/host/H5PanelCacheStore.h"

#include "core/JsonRead.h"
#include "platform/SettingsStore.h"
#include "web/LiveReportLinks.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QVariantMap>

#include <variant>

namespace {

const QString kH5LegacyKey = QStringLiteral("h5PanelCache");

QString h5BucketKey(const QString& tenant) {
  return kH5LegacyKey + u'.' + tenant;
}

QString h5Nfc(const QString& text) {
  return text.normalized(QString::NormalizationForm_C);
}

struct H5Snapshot {
  QString tenant;
  QMap<QString, H5PreviewInfo> entries;
};

// The snapshot, or why it does not decode.
std::variant<H5Snapshot, QString> decodeH5Snapshot(const QByteArray& data) {
  const auto parsed = JsonRead::parseObjectOrWhy(data, QStringLiteral("不是 JSON 对象"));
  if (const QString* why = std::get_if<QString>(&parsed)) return *why;
  const QJsonObject& object = std::get<QJsonObject>(parsed);
  if (!object.value(QStringLiteral("tenant")).isString()) return QStringLiteral("缺少 tenant");
  if (!object.value(QStringLiteral("entries")).isObject()) return QStringLiteral("缺少 entries");
  H5Snapshot snapshot{object.value(QStringLiteral("tenant")).toString(), {}};
  const QJsonObject entries = object.value(QStringLiteral("entries")).toObject();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    const QJsonObject entry = it.value().toObject();
    if (!it.value().isObject() || !entry.value(QStringLiteral("url")).isString() ||
        !entry.value(QStringLiteral("title")).isString())
      return QStringLiteral("条目 ") + it.key() + QStringLiteral(" 缺少 url 或 title");
    snapshot.entries.insert(h5Nfc(it.key()),
                            {entry.value(QStringLiteral("url")).toString(),
                             entry.value(QStringLiteral("title")).toString(), std::nullopt});
  }
  return snapshot;
}

}  // namespace

H5PanelCacheStore H5PanelCacheStore::load(const QString& tenant, SettingsStore& defaults) {
  H5PanelCacheStore store{tenant, {}, std::nullopt, &defaults};
  QStringList notes;
  const QString key = h5BucketKey(tenant);
  if (defaults.contains(key)) {
    const auto decoded = decodeH5Snapshot(defaults.value(key).toByteArray());
    if (const QString* error = std::get_if<QString>(&decoded)) {
      notes << QStringLiteral("桶 ") + key + QStringLiteral(" 解不开（") + *error +
                   QStringLiteral("），整桶丢弃");
      defaults.remove(key);
    } else if (const H5Snapshot& snapshot = std::get<H5Snapshot>(decoded);
               snapshot.tenant != tenant) {
      notes << QStringLiteral("桶 ") + key + QStringLiteral(" 里记的租户是 ") + snapshot.tenant +
                   QStringLiteral("，整桶丢弃");
      defaults.remove(key);
    } else {
      store.entries = snapshot.entries;
    }
  }

  if (defaults.contains(kH5LegacyKey)) {
    const QVariantMap legacy = defaults.value(kH5LegacyKey).toMap();
    int merged = 0;
    for (auto it = legacy.begin(); it != legacy.end(); ++it) {
      const QString id = h5Nfc(it.key());
      if (store.entries.contains(id)) continue;  // the tenant bucket wins
      const QVariant& value = it.value();
      if (value.typeId() != QMetaType::QVariantMap) continue;
      const QVariantMap entry = value.toMap();
      const QVariant url = entry.value(QStringLiteral("url"));
      const QVariant title = entry.value(QStringLiteral("title"));
      if (url.typeId() != QMetaType::QString || title.typeId() != QMetaType::QString) continue;
      store.entries.insert(id, {url.toString(), title.toString(), std::nullopt});
      ++merged;
    }
    save(tenant, store.entries, defaults);
    defaults.remove(kH5LegacyKey);
    notes << QStringLiteral("旧版不分租户的 ") + kH5LegacyKey + QStringLiteral(" 并入租户 ") +
                 tenant + QStringLiteral(" 的桶 ") + QString::number(merged) + u'/' +
                 QString::number(legacy.size()) + QStringLiteral(" 条后已删除");
  }
  if (!notes.isEmpty()) store.loadNote = notes.join(QStringLiteral("；"));
  return store;
}

void H5PanelCacheStore::save(const QString& tenant, const QMap<QString, H5PreviewInfo>& entries,
                             SettingsStore& defaults) {
  const QString key = h5BucketKey(tenant);
  if (entries.isEmpty()) {
    defaults.remove(key);
    return;
  }
  QJsonObject stored;
  for (auto it = entries.begin(); it != entries.end(); ++it)
    stored.insert(it.key(), QJsonObject{{QStringLiteral("url"), it.value().url},
                                        {QStringLiteral("title"), it.value().title}});
  defaults.setValue(key, QJsonDocument(QJsonObject{{QStringLiteral("tenant"), tenant},
                                                   {QStringLiteral("entries"), stored}})
                             .toJson(QJsonDocument::Compact));
}

void H5PanelCacheStore::save() const {
  if (defaults) save(tenant, entries, *defaults);
}

void H5PanelCacheStore::purgeAll(SettingsStore& defaults) {
  for (const QString& key : defaults.keys())
    if (key == kH5LegacyKey || key.startsWith(kH5LegacyKey + u'.')) defaults.remove(key);
}

std::pair<std::optional<H5PreviewInfo>, std::optional<QString>> H5PanelCacheStore::entryForSession(
    const QString& sessionId) {
  const QString id = h5Nfc(sessionId);
  const auto found = entries.constFind(id);
  if (found == entries.constEnd()) return {std::nullopt, std::nullopt};
  const QUrl url(found->url);
  const std::optional<QString> owner =
      url.isValid() ? LiveReportLinks::liveReportSessionId(url) : std::nullopt;
  if (owner && h5Nfc(*owner) != id) {
    entries.remove(id);
    save();
    return {std::nullopt, QStringLiteral("会话 ") + sessionId +
                              QStringLiteral(" 缓存的实时稿属于会话 ") +
                              (owner->isEmpty() ? QStringLiteral("<缺失>") : *owner) +
                              QStringLiteral("，已丢弃")};
  }
  return {*found, std::nullopt};
}

void H5PanelCacheStore::setEntry(const QString& sessionId,
                                 const std::optional<H5PreviewInfo>& panel) {
  const QString id = h5Nfc(sessionId);
  if (panel)
    entries.insert(id, {panel->url, panel->title, std::nullopt});
  else
    entries.remove(id);
  save();
}
