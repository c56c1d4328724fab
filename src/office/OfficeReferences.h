#pragma once

#include "office/OfficeOutcome.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// A passage of an open document picked for the next chat turn: the page instance, document
// key and revision it was taken at, and the selection as the page described it.
struct OfficeReference {
  QString instance;
  QString document;
  qint64 revision = 0;
  QJsonObject selection;
};

// A rectangle of cells, columns and rows counted from 1, smaller values first.
struct OfficeCellRange {
  int firstColumn = 0;
  int firstRow = 0;
  int lastColumn = 0;
  int lastRow = 0;

  bool intersects(const OfficeCellRange& other) const;
};

// The references of one editor waiting for the next chat turn: at most 8, all of one page
// instance, document and revision. Main thread; a value inside the editor.
class OfficeReferences {
 public:
  static constexpr qsizetype limit = 8;

  // Drops items of another instance, document or revision first; the same sheet and range
  // text twice is kept once.
  OfficeOutcome<OfficeDone> add(const OfficeReference& reference);
  // The items of that instance, document and revision as JSON; the store is empty afterwards.
  QJsonArray drainPayload(const QString& instance, const QString& document, qint64 revision);
  // Removes the spreadsheet items on `sheetId` whose range meets `range`.
  OfficeOutcome<OfficeDone> removeIntersecting(const QString& sheetId, const QString& range);
  // Keeps only the items taken at that instance, document and revision; whether any went.
  bool keepOnly(const QString& instance, const QString& document, qint64 revision);
  void clear() { items_.clear(); }

  const QList<OfficeReference>& items() const { return items_; }
  bool isEmpty() const { return items_.isEmpty(); }

 private:
  QList<OfficeReference> items_;
};

// "A1" as (column, row), and "B3:A1" as its rectangle; "引用区域无效" for anything else.
OfficeOutcome<std::pair<int, int>> parseCellReference(const QString& text);
OfficeOutcome<OfficeCellRange> parseReferenceRange(const QString& text);

// The selection of a presentation reference with its "text": one line per listed object,
// then one per text entry, checked against the page's listings.
OfficeOutcome<QJsonObject> pptObjectSelectionText(const QJsonObject& selection,
                                                  const QJsonObject& objects,
                                                  const QJsonObject& texts);
