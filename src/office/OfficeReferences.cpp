#include "office/OfficeReferences.h"

#include "office/OfficeFiles.h"

#include <QSet>

#include <algorithm>

namespace {

const QString kSheet = QStringLiteral("sheetId");
const QString kRange = QStringLiteral("range");

OfficeError invalidRange() {
  return {QStringLiteral("引用区域无效")};
}

bool sameSet(const OfficeReference& item, const QString& instance, const QString& document,
             qint64 revision) {
  return item.instance == instance && item.document == document && item.revision == revision;
}

bool hasSheetRange(const QJsonObject& selection) {
  return selection.value(kSheet).isString() && selection.value(kRange).isString();
}

// A non-empty list of at most 100 distinct ids made of digits only.
bool validObjectIds(const QJsonValue& value) {
  if (!value.isArray()) return false;
  const QJsonArray ids = value.toArray();
  if (ids.isEmpty() || ids.size() > 100) return false;
  QSet<QString> seen;
  for (const QJsonValue& id : ids) {
    const QString text = id.toString();
    if (!id.isString() || text.isEmpty() || seen.contains(text)) return false;
    if (!std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); })) return false;
    seen.insert(text);
  }
  return true;
}

// The listing's entries when its "total" says none were left out.
std::optional<QJsonArray> wholeListing(const QJsonObject& listing, const QString& key) {
  const QJsonValue entries = listing.value(key);
  if (!entries.isArray()) return std::nullopt;
  const QJsonArray array = entries.toArray();
  for (const QJsonValue& entry : array)
    if (!entry.isObject()) return std::nullopt;
  const std::optional<qint64> total = jsonInteger(listing.value(QStringLiteral("total")));
  if (!total || *total != array.size()) return std::nullopt;
  return array;
}

QString textOf(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toDouble());
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return {};
}

}  // namespace

bool OfficeCellRange::intersects(const OfficeCellRange& other) const {
  return firstColumn <= other.lastColumn && lastColumn >= other.firstColumn &&
         firstRow <= other.lastRow && lastRow >= other.firstRow;
}

OfficeOutcome<std::pair<int, int>> parseCellReference(const QString& text) {
  qsizetype letters = 0;
  qint64 column = 0;
  while (letters < text.size() && text[letters] >= u'A' && text[letters] <= u'Z') {
    column = column * 26 + (text[letters].unicode() - u'A' + 1);
    if (column > 16'384) return invalidRange();
    ++letters;
  }
  const QString digits = text.mid(letters);
  if (letters == 0 || digits.isEmpty() || digits.startsWith(u'0')) return invalidRange();
  if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
    return invalidRange();
  bool ok = false;
  const qint64 row = digits.toLongLong(&ok);
  if (!ok || row < 1 || row > 1'048'576) return invalidRange();
  return std::pair<int, int>{static_cast<int>(column), static_cast<int>(row)};
}

OfficeOutcome<OfficeCellRange> parseReferenceRange(const QString& text) {
  const QStringList pieces = text.split(u':', Qt::KeepEmptyParts);
  if (pieces.size() > 2) return invalidRange();
  const auto first = parseCellReference(pieces.first());
  if (!first.isOk()) return first.error();
  const auto last = parseCellReference(pieces.last());
  if (!last.isOk()) return last.error();
  const auto [c1, r1] = first.value();
  const auto [c2, r2] = last.value();
  return OfficeCellRange{std::min(c1, c2), std::min(r1, r2), std::max(c1, c2), std::max(r1, r2)};
}

bool OfficeReferences::keepOnly(const QString& instance, const QString& document,
                                qint64 revision) {
  return items_.removeIf([&](const OfficeReference& item) {
           return !sameSet(item, instance, document, revision);
         }) > 0;
}

OfficeOutcome<OfficeDone> OfficeReferences::add(const OfficeReference& reference) {
  keepOnly(reference.instance, reference.document, reference.revision);
  if (hasSheetRange(reference.selection)) {
    const auto same = std::any_of(items_.begin(), items_.end(), [&](const OfficeReference& item) {
      return item.selection.value(kSheet) == reference.selection.value(kSheet) &&
             item.selection.value(kRange) == reference.selection.value(kRange);
    });
    if (same) return OfficeDone{};
  }
  if (items_.size() >= limit) return OfficeError{QStringLiteral("一次最多引用 8 处选区")};
  items_.append(reference);
  return OfficeDone{};
}

QJsonArray OfficeReferences::drainPayload(const QString& instance, const QString& document,
                                          qint64 revision) {
  keepOnly(instance, document, revision);
  QJsonArray out;
  for (const OfficeReference& item : std::as_const(items_)) {
    out.append(QJsonObject{{QStringLiteral("instanceId"), item.instance},
                           {QStringLiteral("documentKey"), item.document},
                           {QStringLiteral("revision"), item.revision},
                           {QStringLiteral("selection"), item.selection}});
  }
  items_.clear();
  return out;
}

OfficeOutcome<OfficeDone> OfficeReferences::removeIntersecting(const QString& sheetId,
                                                               const QString& range) {
  const auto target = parseReferenceRange(range);
  if (!target.isOk()) return target.error();
  items_.removeIf([&](const OfficeReference& item) {
    if (!hasSheetRange(item.selection) || item.selection.value(kSheet).toString() != sheetId)
      return false;
    const auto own = parseReferenceRange(item.selection.value(kRange).toString());
    return own.isOk() && own.value().intersects(target.value());
  });
  return OfficeDone{};
}

OfficeOutcome<QJsonObject> pptObjectSelectionText(const QJsonObject& selection,
                                                  const QJsonObject& objects,
                                                  const QJsonObject& texts) {
  const QString kind = selection.value(QStringLiteral("kind")).toString();
  const QJsonValue slide = selection.value(QStringLiteral("slideId"));
  if ((kind != QLatin1String("objects") && kind != QLatin1String("design")) || !slide.isString() ||
      slide.toString().isEmpty() || !validObjectIds(selection.value(QStringLiteral("ids"))))
    return OfficeError{QStringLiteral("PPT 对象选区无效或已变化")};
  const QJsonValue part = selection.value(QStringLiteral("part"));
  if (kind == QLatin1String("design") && (!part.isString() || part.toString().isEmpty()))
    return OfficeError{QStringLiteral("母版选区来源缺失")};
  const auto objectList = wholeListing(objects, QStringLiteral("objects"));
  const auto textList = wholeListing(texts, QStringLiteral("texts"));
  const bool cut = !objectList || !textList ||
                   std::any_of(textList->begin(), textList->end(), [](const QJsonValue& entry) {
                     return entry.toObject().value(QStringLiteral("truncated")).toBool(false);
                   });
  if (cut) return OfficeError{QStringLiteral("PPT 选区内容被截断，请缩小范围")};
  QSet<QString> listed;
  for (const QJsonValue& object : *objectList) {
    const QJsonValue id = object.toObject().value(QStringLiteral("id"));
    if (id.isString()) listed.insert(id.toString());
  }
  QSet<QString> selected;
  for (const QJsonValue& id : selection.value(QStringLiteral("ids")).toArray())
    selected.insert(id.toString());
  const bool allListed = listed.contains(selected);
  if (!allListed || (kind == QLatin1String("objects") && listed != selected))
    return OfficeError{QStringLiteral("PPT 选区已变化，请重新选择")};
  QStringList lines;
  for (const QJsonValue& value : *objectList) {
    const QJsonObject object = value.toObject();
    lines << QStringLiteral("对象 ") + textOf(object.value(QStringLiteral("id"))) + u'：' +
                 textOf(object.value(QStringLiteral("name"))) + QStringLiteral(" (") +
                 textOf(object.value(QStringLiteral("kind"))) + u')';
  }
  for (const QJsonValue& value : *textList)
    lines << value.toObject().value(QStringLiteral("text")).toString();
  const QString text = lines.join(u'\n');
  if (text.size() > 16'000) return OfficeError{QStringLiteral("单处引用最多 16000 字")};
  QJsonObject out = selection;
  out.insert(QStringLiteral("text"), text);
  return out;
}
