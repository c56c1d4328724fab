#pragma once

#include "support/ClientRig.h"

// The rig's client made and signed in: a device token, a user and the tenant "tenant-a".
inline void signInRig(ClientRig& rig, const QString& token = QStringLiteral("tok-1")) {
  rig.makeClient();
  rig.client->setCachedToken(token);
  rig.config->setUserUnionId(QStringLiteral("union-1"));
  rig.config->setTenantCode(QStringLiteral("tenant-a"));
}
