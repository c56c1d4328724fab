#pragma once

#include "core/TrimEnds.h"

#include <QString>
#include <QStringView>

// `text` without the spaces and tabs at its ends; line breaks and other white space stay, as
// the user typed them.
inline QString trimmedSpacesAndTabs(QStringView text) {
  return trimmedEnds(text, [](QChar c) { return c == u' ' || c == u'\t'; });
}
