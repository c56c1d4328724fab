#pragma once

#include "chat/engine/MessageAttachment.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Images an assistant reply carries for rows of its own Markdown tables: each image that names
// exactly one row (by cell values) is put into that row as a new first column "图"; the row
// then shows it, and the message's image strip leaves it out.
namespace ChatTableImages {

// One table in the lines of a text: its header, delimiter and body rows (line indexes).
struct Block {
  qsizetype header = 0;
  qsizetype separator = 0;
  QList<qsizetype> rows;

  friend bool operator==(const Block&, const Block&) = default;
};

struct Embedded {
  QStringList texts;     // one per input text, in order
  QSet<QString> placed;  // ids of the images placed
};

Embedded embedImages(const QStringList& texts, const QList<MessageAttachment>& images);

QList<Block> findTables(const QStringList& lines);
QStringList rowCells(const QString& line);
bool rowMatchesAnchor(const QString& line, const QStringList& anchor);
QString prependCell(const QString& cell, const QString& line);

}  // namespace ChatTableImages
