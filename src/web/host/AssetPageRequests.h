#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

struct AssetItem;
struct WebPageNeighbours;
struct WebPageServices;

// An asset-library item a page wants in the chat ("asset.attach"): kind and refId trimmed and
// required, the title the refId when empty, the addresses kept only when absolute http(s).
struct AssetAttachRequest {
  QString kind;
  QString refId;
  QString title;
  std::optional<QString> thumbUrl;
  std::optional<QString> outputUrl;

  static std::optional<AssetAttachRequest> fromPayload(const QMap<QString, QString>& payload);
  // The item dictionary `AssetItem::fromJSON` reads: id 0, attachable.
  QJsonObject itemJSON() const;

  friend bool operator==(const AssetAttachRequest&, const AssetAttachRequest&) = default;
};

// A remote file a page wants shown or opened ("file.preview", "chat.file.open"): the url an
// absolute http(s) address with a host, the name trimmed ("文件" when empty), the refId trimmed.
struct AssetFilePreviewRequest {
  QString url;
  QString name;
  QString refId;

  static std::optional<AssetFilePreviewRequest> fromPayload(const QMap<QString, QString>& payload);
  // The item dictionary of a "file" item: its refId the name when the request has none.
  QJsonObject itemJSON() const;

  friend bool operator==(const AssetFilePreviewRequest&, const AssetFilePreviewRequest&) = default;
};

namespace AssetPageRequests {

// 50 MiB for an office file a page asks to preview.
inline constexpr qint64 kOfficePreviewLimit = 52428800;

// The attachment's name: the display title with "/" as "_", cut to 40 characters, then "." and
// the extension of the file address ("bin" without one).
QString attachFileName(const AssetItem& item);

// "asset.attach": the item into the chat through the asset library (the centres closed first),
// or the app state's toast of why not; logged under `logTag`.
void handleAttach(const QMap<QString, QString>& payload, const WebPageNeighbours& neighbours,
                  const QString& logTag);
// The item of a request into the chat: refused with a toast unless it is attachable.
void attach(const AssetItem& item, const WebPageNeighbours& neighbours);
// "file.preview": office files (by name, else by address) open in the office editor from a
// local copy of `services`' downloads, once the account is checked again; every other file (and
// any without downloads) goes to the asset preview.
void handlePreview(const QMap<QString, QString>& payload, const WebPageServices& services,
                   const WebPageNeighbours& neighbours, const QString& logTag);

}  // namespace AssetPageRequests
