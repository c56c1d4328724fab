#include "office/decks/DeckQualityReport.h"

#include <QJsonArray>

QJsonObject makeLocalQualityReport() {
  const QJsonObject visual{{QStringLiteral("status"), QStringLiteral("mock")},
                           {QStringLiteral("priority"), QStringLiteral("content")},
                           {QStringLiteral("message"), QStringLiteral("本地质检未接入（MVP）")},
                           {QStringLiteral("nextSteps"), QJsonArray{}}};
  return QJsonObject{{QStringLiteral("score"), 100},       {QStringLiteral("slideCount"), 0},
                     {QStringLiteral("highCount"), 0},     {QStringLiteral("mediumCount"), 0},
                     {QStringLiteral("lowCount"), 0},      {QStringLiteral("issues"), QJsonArray{}},
                     {QStringLiteral("visualAi"), visual}};
}
