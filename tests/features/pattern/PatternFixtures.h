#pragma once

#include "support/BuildPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Replies of the pattern endpoints as the tests script them.
namespace PatternFixtures {

// The text of a file in the fixtures folder, empty when it cannot be read.
inline QString fixture(const char* name) {
  QFile file(QDir(QString::fromStdString(velto::test::buildPath(VELTO_PATTERN_FIXTURES)))
                 .filePath(QString::fromLatin1(name)));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline QJsonObject design(const QString& id, const QString& name, const QJsonValue& label,
                          const QString& description = {}) {
  QJsonObject object{{"id", id}, {"name", name}};
  if (!label.isUndefined()) object.insert("categoryLabel", label);
  if (!description.isEmpty()) object.insert("description", description);
  return object;
}

inline QJsonObject field(const QString& key, const QString& label) {
  return {{"key", key}, {"label", label}};
}

// A shirt: chest and waist required, hip optional, four options of every kind.
inline QJsonObject shirtSchema(const QString& id = QStringLiteral("shirt")) {
  return {
      {"id", id},
      {"name", "衬衫"},
      {"measurements",
       QJsonObject{{"required", QJsonArray{field("chest", "胸围"), field("waist", "腰围")}},
                   {"optional", QJsonArray{field("hip", "臀围")}}}},
      {"options", QJsonObject{{"tunable", QJsonArray{QJsonObject{{"name", "ease"},
                                                                 {"type", "mm"},
                                                                 {"label", "松量"},
                                                                 {"min", 2},
                                                                 {"groupLabel", "放松量"}},
                                                     QJsonObject{{"name", "pocket"},
                                                                 {"type", "bool"},
                                                                 {"label", "胸袋"},
                                                                 {"groupLabel", "细节"}},
                                                     QJsonObject{{"name", "collar"},
                                                                 {"type", "list"},
                                                                 {"label", "领型"},
                                                                 {"list", QJsonArray{"A3", "A4"}},
                                                                 {"groupLabel", "细节"}},
                                                     QJsonObject{{"name", "dart"},
                                                                 {"type", "deg"},
                                                                 {"label", "省道角"},
                                                                 {"isAdvanced", true}}}}}}};
}

inline QJsonObject sizeChart(const QString& design = QStringLiteral("shirt")) {
  return {{"design", design},
          {"groups",
           QJsonArray{
               QJsonObject{
                   {"gender", "male"},
                   {"label", "男"},
                   {"sizes", QJsonArray{QJsonObject{
                                 {"size", "M"},
                                 {"model", "170/88A"},
                                 {"measurements", QJsonObject{{"chest", 880}, {"waist", 760}}}}}}},
               QJsonObject{{"gender", "female"}, {"label", "女"}, {"sizes", QJsonArray{}}}}}};
}

inline QJsonObject draftReply(const QString& svg, const QJsonValue& pagination = {}) {
  QJsonObject data{{"design", "shirt"}, {"svg", svg}};
  if (pagination.isObject()) data.insert("pagination", pagination);
  return data;
}

inline QJsonObject tiling(int pages, int cols, int rows, const QString& page) {
  return {{"pages", pages}, {"cols", cols}, {"rows", rows}, {"page", page}};
}

inline QString smallSvg(const QString& mark = QStringLiteral("a")) {
  return QStringLiteral(
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200mm\" height=\"120mm\" "
             "viewBox=\"0 0 200 120\"><rect x=\"10\" y=\"10\" width=\"180\" height=\"100\" "
             "fill=\"none\" stroke=\"#222\"/><text x=\"20\" y=\"60\">") +
         mark + QStringLiteral("</text></svg>");
}

}  // namespace PatternFixtures
