#include "web/sidepanel/SidePanelProtocol.h"

#include "core/AppLogger.h"
#include "web/sidepanel/SidePanelCapsMirror.h"

#include <QJsonObject>

namespace SidePanelProtocol {

QString tabSignature(const QJsonObject& entry) {
  QString signature = entry.value(QStringLiteral("id")).toString() + u':' +
                      entry.value(QStringLiteral("kind")).toString() + u'/' +
                      entry.value(QStringLiteral("origin")).toString();
  if (entry.value(QStringLiteral("active")).toBool()) signature += u'*';
  return signature;
}

QJsonArray capabilityReport(const QJsonArray& caps, const std::optional<QString>& sessionId,
                            const SidePanelCapsMirror& mirror, bool containerEnabled) {
  if (!containerEnabled) return caps;
  const QList<QJsonObject> entries = mirror.tabs(sessionId);
  QJsonArray tabs;
  QStringList signatures;
  for (const QJsonObject& entry : entries) {
    tabs.append(entry);
    signatures.append(tabSignature(entry));
  }
  AppLogger::shared().log(QStringLiteral("SidePanel"),
                          QStringLiteral("能力位 side_panel v=1 sid=") +
                              (sessionId ? sessionId->left(8) : QStringLiteral("nil")) +
                              QStringLiteral(" tabs=") + QString::number(entries.size()) +
                              QStringLiteral(" [") + signatures.join(u',') + u']',
                          AppLogger::Level::info);
  QJsonArray report = caps;
  report.append(
      QJsonObject{{QStringLiteral("side_panel"),
                   QJsonObject{{QStringLiteral("v"), 1}, {QStringLiteral("tabs"), tabs}}}});
  return report;
}

}  // namespace SidePanelProtocol
