#pragma once

#include <QString>
#include <QStringList>

class QJsonObject;
class QProcessEnvironment;

// How a deployment setting is read: the environment's variable, when set and not empty, stands
// in for the deployment file's key.
namespace DeploymentOverride {

// The variable's text, else the key's text (empty when it is missing or not a string).
QString text(const QProcessEnvironment& environment, const char* variable, const QJsonObject& file,
             const char* key);
// A list of hosts or host words: the variable split at commas, else the key's array; entries
// trimmed and lower-cased, empty ones dropped.
QStringList hostList(const QProcessEnvironment& environment, const char* variable,
                     const QJsonObject& file, const char* key);

}  // namespace DeploymentOverride
