#pragma once

class QJsonValue;

// A figure the service sends as a JSON number or as decimal text; 0 for anything else and
// for text that does not parse.
double jsonDouble(const QJsonValue& value);
