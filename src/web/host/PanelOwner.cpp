#include "web/host/PanelOwner.h"

#include "web/host/NfcText.h"

#include <QHash>

PanelOwner::PanelOwner(Kind kind, const QString& id) : kind_(kind), id_(nfcText(id)) {}

QString PanelOwner::key() const {
  switch (kind_) {
    case Kind::session:
      return QStringLiteral("s:") + id_;
    case Kind::project:
      return QStringLiteral("p:") + id_;
    case Kind::document:
      return QStringLiteral("d:") + id_;
  }
  return {};
}

std::optional<PanelOwner> PanelOwner::fromKey(const QString& key) {
  const QString rest = key.mid(2);
  if (key.startsWith(QLatin1String("s:"))) return session(rest);
  if (key.startsWith(QLatin1String("p:"))) return project(rest);
  if (key.startsWith(QLatin1String("d:"))) return document(rest);
  return std::nullopt;
}
