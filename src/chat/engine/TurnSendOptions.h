#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The options a turn goes out with besides its text: the forced skill, its arguments and the
// persona document references. They belong to the turn from its start, so a turn that waits for
// its memory, uploads or folder check keeps its own whatever other sessions send meanwhile.
struct TurnSendOptions {
  std::optional<QString> skillId;
  std::optional<QVariantMap> skillArgs;
  std::optional<QList<qint64>> personaDocRefs;
};
