#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A page the agent asked to open with a form state for it: the draft is stored first and the
// page opened with its id, once a platform token allows the storing.
struct H5DraftRequest {
  std::optional<QJsonObject> draftData;
  std::optional<QString> sceneKey;
  QString url;
  QString title;
  std::optional<QString> sessionId;
};
