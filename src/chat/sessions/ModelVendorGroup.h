#pragma once

#include <QString>
#include <QStringList>

// The models offered under one vendor, as model ids in the service's order.
struct ModelVendorGroup {
  QString vendor;
  QString name;
  QStringList models;

  friend bool operator==(const ModelVendorGroup&, const ModelVendorGroup&) = default;
};
