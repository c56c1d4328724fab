#include "workspace/projects/CriteriaNotices.h"

CriteriaNotices& CriteriaNotices::shared() {
  // Ambient like a notification centre: every run and every sheet of the process meet here.
  static CriteriaNotices* notices = new CriteriaNotices;
  return *notices;
}
