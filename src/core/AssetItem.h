#pragma once

#include <QString>

#include <optional>

class QJsonObject;

// One item of the user's asset library, as the service's lists and the pages' item dictionaries
// carry it. The asset library, the page requests and the chat all read it.
struct AssetItem {
  qint64 id = 0;
  QString kind;
  QString refId;
  QString title;
  std::optional<QString> thumbUrl;
  std::optional<QString> outputUrl;
  QString source;
  std::optional<QString> containerId;
  std::optional<QString> folderId;
  QString category;  // the kind when the record names none
  QString createdAt;
  bool attachable = false;
  bool deletable = false;
  int liveLinks = 0;
  std::optional<QString> sourcePageUrl;
  bool renamable = false;

  // None without an integral "id", a string "kind" or a string "refId"; every other key falls
  // back to its default when missing or of another type.
  static std::optional<AssetItem> fromJSON(const QJsonObject& object);

  // The trimmed title; for an untitled item the kind's label, "·" and the first 8 characters of
  // the reference id.
  QString displayTitle() const;

  friend bool operator==(const AssetItem&, const AssetItem&) = default;
};

// The Chinese label of a known kind ("image" → "图片", ...); an unknown kind is its own label.
QString assetKindLabel(const QString& kind);

// Whether an item shows as an image: an "image", or a "file" with a thumbnail address.
bool isImageLikeAsset(const QString& kind, const std::optional<QString>& thumbUrl);
