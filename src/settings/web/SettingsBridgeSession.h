#pragma once

#include "api/Outcome.h"
#include "core/OwnerStamp.h"
#include "settings/web/SettingsRefusal.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

class QJsonValue;

// The app's identity towards the web settings page and the gate of every request it posts:
// the envelope parser, the identity the page must echo (host instance, page session, context
// epoch), the replay guard over request ids, and the small rules the dispatcher, the patches
// and the actions share. One per settings adapter, on the main thread.
class SettingsBridgeSession {
 public:
  // Either the value or the refusal, whose text the page shows as it stands.
  template <typename T>
  using Checked = Outcome<T, SettingsRefusal>;

  static constexpr qsizetype maxBodyBytes = 131072;
  static constexpr qsizetype maxRequestIdBytes = 160;
  static constexpr qsizetype replayWindow = 128;

  // The seven sections in the order the page lists them.
  static const QStringList& sections();

  SettingsBridgeSession();

  // A fresh UUID in its 36-character upper-case form: host, page, subscription and ticket ids.
  static QString newId();

  // The type and payload of a settings message; none for anything else, which the host then
  // treats as one of its own bridge messages.
  static std::optional<std::pair<QString, QJsonObject>> parseMessage(const QJsonValue& body);
  // The page session the request belongs to, or the refusal. A first subscribe begins a new
  // page session; every accepted request id enters the replay window.
  Checked<QString> validateRequest(const QString& type, const QJsonObject& payload);
  // schemaVersion, hostInstanceId, pageSessionId and contextEpoch, as every message carries.
  QJsonObject identityJSON() const;
  // A new context: the epoch grows, no page session, an empty replay window.
  void reset();

  static bool isAllowedPageURL(const std::optional<QUrl>& pageURL, const QUrl& baseURL);
  static bool isVersionOne(const QJsonValue& value);
  // The distinct strings of a JSON array, sorted; "列表参数格式不正确" for anything else.
  static Checked<QStringList> stringList(const QJsonValue& value, qsizetype maxCount);
  static bool isActionAllowed(const QString& section, const QString& op);

  const QString& host() const { return host_; }
  const QString& page() const { return page_; }
  qint64 epoch() const { return epoch_; }
  // The owner the session was last aligned to; only the dispatcher writes it.
  std::optional<OwnerStamp> identity;

 private:
  QString host_;
  QString page_;
  qint64 epoch_ = 0;
  QSet<QString> seen_;
  QStringList order_;
};
