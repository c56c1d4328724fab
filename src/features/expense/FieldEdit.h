#pragma once

#include <QString>

#include <functional>
#include <optional>

// What a field widget reports to the form's host: the new value and its display text.
using FieldEdit = std::function<void(const QString& value, const std::optional<QString>& label)>;
