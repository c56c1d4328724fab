#pragma once

#include "chat/ui/SymbolGlyph.h"

#include <QColor>
#include <QHash>
#include <QString>

// The symbols of the composer's panels that the icon table draws under a neighbour's name.
inline QString panelSymbol(const QString& name) {
  static const QHash<QString, QString> nearest = {
      {QStringLiteral("wand.and.stars"), QStringLiteral("bolt")},
      {QStringLiteral("photo.on.rectangle"), QStringLiteral("photo")},
      {QStringLiteral("doc.fill"), QStringLiteral("doc")},
      {QStringLiteral("person.crop.circle.badge.exclamationmark"),
       QStringLiteral("exclamationmark.circle")},
      {QStringLiteral("person.badge.key.fill"), QStringLiteral("checkmark.shield")},
      {QStringLiteral("arrow.up.forward.app.fill"), QStringLiteral("arrow.up.right")},
      {QStringLiteral("arrowshape.turn.up.left.fill"), QStringLiteral("arrow.uturn.backward")},
      {QStringLiteral("xmark.circle"), QStringLiteral("xmark.circle.fill")},
      {QStringLiteral("questionmark.circle"), QStringLiteral("exclamationmark.circle")},
  };
  return nearest.value(name, name);
}

// A symbol of a panel in its frame, drawn with the nearest icon the table has.
inline SymbolGlyph* panelGlyph(const QString& symbol, const QColor& color, int glyphSize,
                               int frame) {
  return new SymbolGlyph(panelSymbol(symbol), color, glyphSize, frame);
}
