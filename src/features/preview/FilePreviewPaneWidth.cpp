#include "features/preview/FilePreviewPaneWidth.h"

#include <algorithm>
#include <cmath>

namespace FilePreviewPaneWidth {

namespace {

double upperFor(double hostWidth) {
  return std::max(std::min(hostWidth - chatMargin, maximum), minimum);
}

}  // namespace

double paneWidth(double hostWidth, double stored) {
  double fallback = 552;
  double host = 1200;
  if (hostWidth > 0) {
    host = hostWidth;
    fallback = std::min(std::max(0.46 * hostWidth, 380.0), maximum);
  }
  const double wanted = stored > 0 ? stored : fallback;
  return std::max(std::min(wanted, upperFor(host)), minimum);
}

double draggedWidth(double base, double translation, double hostWidth) {
  const double upper = hostWidth > 0 ? upperFor(hostWidth) : maximum;
  return std::min(std::max(base - translation, minimum), upper);
}

bool hostWidthMoved(double published, double measured) {
  return std::abs(published - measured) > 0.5;
}

}  // namespace FilePreviewPaneWidth
