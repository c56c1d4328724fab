#include "features/assets/AssetRecords.h"

#include "core/AssetItem.h"
#include "core/EnumRawText.h"
#include "core/JsonRead.h"

#include <cmath>

namespace {

constexpr EnumRawText::Table<AssetKind, 10> kRaw = {{
    {AssetKind::image, "image"},
    {AssetKind::video, "video"},
    {AssetKind::music, "music"},
    {AssetKind::audio, "audio"},
    {AssetKind::doc, "doc"},
    {AssetKind::ppt, "ppt"},
    {AssetKind::canvas, "canvas"},
    {AssetKind::report, "report"},
    {AssetKind::clip, "clip"},
    {AssetKind::file, "file"},
}};

// A byte count: any JSON number, its fraction cut off.
std::optional<qint64> byteCount(const QJsonObject& object, const QString& key) {
  const std::optional<double> number = JsonRead::number(object, key);
  if (!number || !std::isfinite(*number) || std::abs(*number) > 9.2e18) return std::nullopt;
  return static_cast<qint64>(*number);
}

}  // namespace

namespace AssetKinds {

const QList<AssetKind>& all() {
  static const QList<AssetKind> kinds = [] {
    QList<AssetKind> list;
    for (const auto& [kind, raw] : kRaw) list.append(kind);
    return list;
  }();
  return kinds;
}

std::optional<AssetKind> fromRaw(const QString& raw) {
  return EnumRawText::fromRaw(kRaw, raw);
}

QString raw(AssetKind kind) {
  return EnumRawText::raw(kRaw, kind);
}

bool isFileBacked(const QString& kind) {
  const std::optional<AssetKind> known = fromRaw(kind);
  return known &&
         (*known == AssetKind::image || *known == AssetKind::video || *known == AssetKind::music ||
          *known == AssetKind::audio || *known == AssetKind::file);
}

}  // namespace AssetKinds

std::optional<AssetCategory> AssetCategory::fromJSON(const QJsonObject& object) {
  const std::optional<QString> key = JsonRead::string(object, QStringLiteral("key"));
  if (!key) return std::nullopt;
  return AssetCategory{*key,
                       JsonRead::stringOr(object, QStringLiteral("label"), assetKindLabel(*key)),
                       JsonRead::integer(object, QStringLiteral("count")).value_or(0)};
}

std::optional<AssetCategoryBytes> AssetCategoryBytes::fromJSON(const QJsonObject& object) {
  const std::optional<QString> key = JsonRead::string(object, QStringLiteral("key"));
  if (!key) return std::nullopt;
  return AssetCategoryBytes{
      *key, JsonRead::stringOr(object, QStringLiteral("label"), assetKindLabel(*key)),
      byteCount(object, QStringLiteral("bytes")).value_or(0)};
}

std::optional<AssetUsage> AssetUsage::fromJSON(const QJsonObject& object) {
  const std::optional<qint64> used = byteCount(object, QStringLiteral("usedBytes"));
  if (!used) return std::nullopt;
  AssetUsage usage;
  usage.usedBytes = *used;
  usage.quotaBytes = byteCount(object, QStringLiteral("quotaBytes"));
  usage.unmeasuredCount = JsonRead::integer(object, QStringLiteral("unmeasuredCount")).value_or(0);
  if (const auto list = JsonRead::array(object, QStringLiteral("byCategoryBytes")))
    for (const QJsonValue& each : *list)
      if (each.isObject())
        if (auto entry = AssetCategoryBytes::fromJSON(each.toObject()))
          usage.byCategory.append(*entry);
  return usage;
}

std::optional<AssetFolder> AssetFolder::fromJSON(const QJsonObject& object) {
  const std::optional<QString> id = JsonRead::string(object, QStringLiteral("id"));
  const std::optional<QString> name = JsonRead::string(object, QStringLiteral("name"));
  if (!id || !name) return std::nullopt;
  return AssetFolder{*id, *name, JsonRead::integer(object, QStringLiteral("count")).value_or(0),
                     JsonRead::stringOr(object, QStringLiteral("createdAt"))};
}

std::optional<QString> AssetFolderFilter::queryValue() const {
  switch (which) {
    case Case::folder:
      return folderId;
    case Case::unfiled:
      return QStringLiteral("none");
    case Case::all:
      break;
  }
  return std::nullopt;
}

std::optional<QString> AssetPreviewRoute::refusal(const QString& kind,
                                                  const std::optional<QString>& fileURL) {
  if (AssetKinds::isFileBacked(kind)) {
    if (!fileURL || fileURL->isEmpty()) return QStringLiteral("产物文件地址暂时取不到");
    return std::nullopt;
  }
  if (kind == QLatin1String("doc") || kind == QLatin1String("report")) return std::nullopt;
  if (kind == QLatin1String("canvas")) return QStringLiteral("画布请到「设计 → 画布」里打开");
  return QStringLiteral("这类产物暂不支持在客户端打开");
}

AssetPreviewRoute AssetPreviewRoute::resolve(const QString& kind,
                                             const std::optional<QString>& thumbURL,
                                             const std::optional<QString>& fileURL) {
  if (const std::optional<QString> reason = refusal(kind, fileURL)) return {Case::refuse, *reason};
  if (kind == QLatin1String("doc")) return {Case::cloudDoc, {}};
  if (kind == QLatin1String("report")) return {Case::report, {}};
  if (kind == QLatin1String("video") || kind == QLatin1String("music") ||
      kind == QLatin1String("audio"))
    return {Case::stream, {}};
  if (isImageLikeAsset(kind, thumbURL)) return {Case::image, {}};
  return {Case::download, {}};
}

QString AssetPreviewRoute::caseName() const {
  switch (which) {
    case Case::refuse:
      return QStringLiteral("refuse");
    case Case::cloudDoc:
      return QStringLiteral("cloudDoc");
    case Case::report:
      return QStringLiteral("report");
    case Case::image:
      return QStringLiteral("image");
    case Case::stream:
      return QStringLiteral("stream");
    case Case::download:
      break;
  }
  return QStringLiteral("download");
}

QString AssetPreviewRoute::logText() const {
  if (which != Case::refuse) return caseName();
  return QStringLiteral("refuse(\"") + reason + QStringLiteral("\")");
}
