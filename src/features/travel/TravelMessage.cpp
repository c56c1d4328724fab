#include "features/travel/TravelMessage.h"

#include "core/TrimEnds.h"

QString trimTravelBlanks(const QString& text) {
  return trimmedEnds(text, isTabOrAnySpace);
}
