#pragma once

#include "chat/engine/MessageAttachment.h"

#include <QList>
#include <QString>

// A turn held back while its office context is prepared: the preparation's token, the account
// scope when it began, what the user sent (kept so that a stop can hand it back) and whether it
// was addressed to the local agent.
struct OfficePendingSend {
  QString token;
  QString scope;
  QString text;
  QList<MessageAttachment> images;
  bool toLocalAgent = false;
};
