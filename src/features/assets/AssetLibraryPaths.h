#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

// Paths of the library page on the service's site, built from the options of a
// "velto://assets" link. Only listed options with listed values reach the page.
namespace AssetLibraryPaths {

// "/assetLibrary" with, in this order, "category", "sort" (recent, oldest, title), "folder",
// "inbox=1" and then "inboxtab" (mentions, shared, spaces); values encoded by encodeValue.
QString assetLibraryWebPath(const QMap<QString, QString>& options);
// A link's query items as options: items without a value skipped, a later one of a name wins.
QMap<QString, QString> optionsOfLinkItems(const QList<QPair<QString, QString>>& items);
// Every Unicode letter, mark and digit and "-", ".", "_", "~" as they are; every other
// character as "%XX" per byte of its UTF-8 form.
QString encodeValue(const QString& value);

}  // namespace AssetLibraryPaths
