#pragma once

#include <QMap>
#include <QString>

#include <optional>

class QJsonObject;

// How the chat shows one step of an agent tool: its symbol, the line while the step runs, the
// line once it has finished, and the labels of the arguments worth showing beside it.
struct ToolDisplay {
  // A system symbol name ("doc.text"), kept as the service and the tables name it.
  QString icon;
  QString runningText;
  QString doneText;
  // Argument name -> label of that argument.
  QMap<QString, QString> paramLabels;

  // What a tool that no table knows shows: a gear, generic texts and no labels.
  static ToolDisplay fallback();

  // The object form with the keys "icon", "runningText", "doneText" and "paramLabels", all
  // four required; labels that are not all strings count as missing.
  static std::optional<ToolDisplay> fromJson(const QJsonObject& json);
  // Labels from an object whose values are all strings; none when any value is not.
  static std::optional<QMap<QString, QString>> paramLabelsFromJson(const QJsonObject& object);
  QJsonObject toJson() const;

  friend bool operator==(const ToolDisplay&, const ToolDisplay&) = default;
};
