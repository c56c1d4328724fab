#pragma once

#include "web/WebChatBridge.h"
#include "web/host/WebPageNeighbours.h"

#include <QString>

#include <memory>

class ConfigManager;
class KeychainManager;
class OfficeAttachmentCache;
class QNetworkAccessManager;
class SettingsStore;

// What the pages of the embedded sites reach beyond their host, made with the feature services
// and shared by every host: the app's own parts below the web, as plain collaborators, and the
// neighbours above, bound by the wiring.
struct WebPageServices {
  // Required: whose a request is (its owner stamp), so that what completes after a tenant
  // switch or a sign-out does not reach the next account; also the tenant a cloud document's
  // link is checked against, and the account a file's copy is kept for.
  const ConfigManager* config = nullptr;
  // Required: where the web chat's choice of the native chat is kept.
  SettingsStore* settings = nullptr;
  QNetworkAccessManager* network = nullptr;
  // The device token a chat attachment is checked against; none: there is none, so every
  // chat attachment is refused.
  const KeychainManager* keychain = nullptr;
  // The one cache of the local copies chat attachments and library previews open from; none:
  // no attachment opens, and a preview goes to the asset preview.
  OfficeAttachmentCache* downloads = nullptr;
  // Whether chat attachments open at all (the side panel's container is on).
  bool containerEnabled = true;
  WebChatEnvironment webChat;
  // A set of its own, unbound, when none is given.
  std::shared_ptr<WebPageNeighbours> neighbours;

  // The account a copy of a file is kept for: the tenant and the user of `config`, "local" for
  // either when there is none.
  static QString accountScope(const ConfigManager& config);
};
