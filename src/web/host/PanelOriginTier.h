#pragma once

#include "web/host/PanelHostKind.h"

#include <QList>
#include <QString>

#include <optional>

class QUrl;
struct PanelHosts;

// The port a URL talks to: its explicit port, else 443 for https and 80 for http.
std::optional<int> effectivePort(const QUrl& url);

// How far a page in a panel is trusted, judged from its address alone: the one origin policy
// of the app. Host tests compare the lower-cased host with whole list entries.
struct PanelOriginTier {
  enum Value { ownReport, ownApp, thirdParty, local };

  PanelOriginTier(Value v) : value(v) {}  // NOLINT: a tier is its case
  Value value;

  friend bool operator==(PanelOriginTier a, PanelOriginTier b) { return a.value == b.value; }
  friend bool operator==(PanelOriginTier a, Value b) { return a.value == b; }

  static QList<PanelOriginTier> allCases();
  QString rawValue() const;
  static std::optional<PanelOriginTier> fromRawValue(const QString& raw);
  bool isOwn() const { return value == ownReport || value == ownApp; }

  // Which credential the page's host may receive: https, no user part, port 443, a listed host.
  static std::optional<PanelHostKind> hostKind(const std::optional<QUrl>& url,
                                               const PanelHosts& hosts);
  // A live report or a short report address of the API server (scheme, host and port of the
  // base; no dot segments).
  static bool isLiveReportURL(const QUrl& url, const QString& apiBase);
  // ownReport, ownApp or thirdParty; never local.
  static PanelOriginTier resolve(const std::optional<QUrl>& url, const QString& apiBase,
                                 const PanelHosts& hosts);
  static bool isTrusted(const std::optional<QUrl>& url, const QString& apiBase,
                        const PanelHosts& hosts);
  // The own-application hosts and the platform home host; the firms' report hosts never.
  static bool mayReceiveDeviceToken(const std::optional<QUrl>& url, const PanelHosts& hosts);
  // A cloud-PC view page of the API server, its view token 32 to 64 of [A-Za-z0-9_-].
  static bool isCloudPCView(const std::optional<QUrl>& url, const QString& apiBase);
  // A cloud-PC view, or an https page under one of the cloud console domain suffixes.
  static bool isCloudPCSurface(const std::optional<QUrl>& url, const QString& apiBase,
                               const PanelHosts& hosts);
};

inline size_t qHash(PanelOriginTier tier, size_t seed = 0) {
  return size_t(tier.value) ^ seed;
}
