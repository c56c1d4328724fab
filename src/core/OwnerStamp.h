#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Who a piece of asynchronous work belongs to: the owner generation of the signed-in identity
// and tenant when it started (ConfigManager::ownerStamp) and, where the work lands in one
// conversation, that conversation. Work takes a stamp when it starts and checks it
// (ConfigManager::ownsWork) before it applies a result or sends anything; a sign-out, a new
// user, a tenant switch or a session switch in between voids it.
struct OwnerStamp {
  quint64 generation = 0;
  std::optional<QString> sessionId;

  bool operator==(const OwnerStamp&) const = default;
};
