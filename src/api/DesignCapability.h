#pragma once

#include <QList>
#include <QString>

#include <optional>

// One generation capability of the design service. The app knows a fixed set of them; the
// service's list for a tenant names which of those it offers, and under which names.
struct DesignCapability {
  QString id;
  QString name;
  QString groupName;
  bool needsImage1 = false;  // the capability needs an input image

  bool operator==(const DesignCapability&) const = default;

  // The capability `id` with the given display name and group, and the built-in table's
  // needs-an-input-image flag; none when the table lacks the id (compared exactly).
  static std::optional<DesignCapability> builtin(const QString& id, const QString& name,
                                                 const QString& groupName);

  // The built-in table, in its fixed order, with its own names and groups.
  static const QList<DesignCapability>& builtinTable();
};
