#pragma once

#include "features/clouddocs/DocInboxRecords.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The cloud-document site's addresses, judged against its base address (`docWebBaseURL`).
namespace CloudDocLinks {

// `least` to `most` characters of A–Z, a–z, 0–9, "-" and "_": what the site's ids and codes
// are made of, safe in an address as they stand.
bool isAddressSafeToken(const QString& text, qsizetype least, qsizetype most);
// Document ids and anchor values: 1 to 64 of those characters (empty is allowed where the
// caller allows it).
bool isWellFormedId(const QString& id, bool allowEmpty = false);

// The base itself for no id; else "<base>/d/<id>", with the anchor appended as the query item
// "thread" or "block" after any query the base has.
QUrl pageURL(const QUrl& base, const QString& docId, const std::optional<CloudDocAnchor>& anchor);

// An https page on the base's host (either case; the port is not compared).
bool isDocURL(const QUrl& url, const QUrl& base);
// The id of a "/d/<id>" page of the site, or none.
std::optional<QString> docIdFromURL(const QUrl& url, const QUrl& base);
// The URL of `text` when it parses and is a page of the site, else none.
std::optional<QUrl> docURLFromString(const std::optional<QString>& text, const QUrl& base);

// Whether a clicked link may stay in a document window: a page of the site, or a host that is
// one of `suffixes` or lies under one of them (whole labels, any case).
bool staysInWindow(const QUrl& url, const QUrl& base, const QStringList& suffixes);

// The page script of a document window (guarded by the site's origin), or none when the base
// is no valid address.
std::optional<QString> bridgeScript(const QUrl& base);

}  // namespace CloudDocLinks
