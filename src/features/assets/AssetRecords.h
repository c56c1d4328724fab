#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The asset library's records as the service's summary and folder replies carry them, the
// folder filter of its requests and the rule that decides how an item shows inside the app.
// Items themselves are `AssetItem` (core), shared with the page requests.

// The ten known kinds, in the library's default category order.
enum class AssetKind { image, video, music, audio, doc, ppt, canvas, report, clip, file };

namespace AssetKinds {
const QList<AssetKind>& all();
// Exact match (letter case counts); none for an unknown kind.
std::optional<AssetKind> fromRaw(const QString& raw);
QString raw(AssetKind kind);
// Kinds whose content is a stored file reached through the item's `outputUrl`.
bool isFileBacked(const QString& kind);
}  // namespace AssetKinds

struct AssetCategory {
  QString key;
  QString label;  // the kind's label when the service sends none, else the key
  qint64 count = 0;

  static std::optional<AssetCategory> fromJSON(const QJsonObject& object);
  friend bool operator==(const AssetCategory&, const AssetCategory&) = default;
};

struct AssetCategoryBytes {
  QString key;
  QString label;
  qint64 bytes = 0;

  static std::optional<AssetCategoryBytes> fromJSON(const QJsonObject& object);
  friend bool operator==(const AssetCategoryBytes&, const AssetCategoryBytes&) = default;
};

// The user's storage use, read from the summary's data; none without "usedBytes".
struct AssetUsage {
  qint64 usedBytes = 0;
  std::optional<qint64> quotaBytes;
  qint64 unmeasuredCount = 0;
  QList<AssetCategoryBytes> byCategory;

  static std::optional<AssetUsage> fromJSON(const QJsonObject& object);
  friend bool operator==(const AssetUsage&, const AssetUsage&) = default;
};

struct AssetFolder {
  QString id;
  QString name;
  qint64 count = 0;
  QString createdAt;

  static std::optional<AssetFolder> fromJSON(const QJsonObject& object);
  friend bool operator==(const AssetFolder&, const AssetFolder&) = default;
};

// Which folder the list shows.
struct AssetFolderFilter {
  enum class Case { folder, all, unfiled };
  Case which = Case::all;
  QString folderId;  // only for `folder`

  static AssetFolderFilter all() { return {}; }
  static AssetFolderFilter unfiled() { return {Case::unfiled, {}}; }
  static AssetFolderFilter folder(const QString& id) { return {Case::folder, id}; }
  // The value of the "folderId" query item; none for `all`.
  std::optional<QString> queryValue() const;

  friend bool operator==(const AssetFolderFilter&, const AssetFolderFilter&) = default;
};

// How an item can be shown inside the app.
struct AssetPreviewRoute {
  enum class Case { refuse, cloudDoc, report, image, stream, download };
  Case which = Case::refuse;
  QString reason;  // only for `refuse`: the text shown to the user

  // Why an item of `kind` with this file address cannot be shown; none when it can.
  static std::optional<QString> refusal(const QString& kind, const std::optional<QString>& fileURL);
  static AssetPreviewRoute resolve(const QString& kind, const std::optional<QString>& thumbURL,
                                   const std::optional<QString>& fileURL);

  // "refuse", "cloudDoc", "report", "image", "stream", "download".
  QString caseName() const;
  // The case name; a refusal with its reason: refuse("…").
  QString logText() const;

  friend bool operator==(const AssetPreviewRoute&, const AssetPreviewRoute&) = default;
};
