#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <type_traits>

class QJsonObject;
class QProcessEnvironment;

// How a deployment setting is read: the environment's variable, when set and not empty, stands
// in for the deployment file's key.
namespace DeploymentOverride {

// One setting of a reader's table: the member it fills, its key in the file and the variable
// that stands in for it.
template <typename Record, typename Value>
struct Field {
  Value Record::*member;
  const char* jsonKey;
  const char* environmentVariable;
};

// The variable's text, else the key's text (empty when it is missing or not a string).
QString text(const QProcessEnvironment& environment, const char* variable, const QJsonObject& file,
             const char* key);
// A list of hosts or host words: the variable split at commas, else the key's array; entries
// trimmed and lower-cased, empty ones dropped.
QStringList hostList(const QProcessEnvironment& environment, const char* variable,
                     const QJsonObject& file, const char* key);

// Fills every member of `fields` in `record`: a text as `text` reads it, a list as `hostList`.
template <typename Record, typename Value, std::size_t N>
void fill(Record& record, const Field<Record, Value> (&fields)[N],
          const QProcessEnvironment& environment, const QJsonObject& file) {
  for (const Field<Record, Value>& field : fields) {
    if constexpr (std::is_same_v<Value, QStringList>)
      record.*field.member = hostList(environment, field.environmentVariable, file, field.jsonKey);
    else
      record.*field.member = text(environment, field.environmentVariable, file, field.jsonKey);
  }
}

}  // namespace DeploymentOverride
