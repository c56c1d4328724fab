#pragma once

#include <QString>

// The title and page id a page registered for itself; shown as the chat's page badge.
struct PageHintBadge {
  QString pageName;
  QString fileName;

  friend bool operator==(const PageHintBadge&, const PageHintBadge&) = default;
};
