#pragma once

#include "api/ServiceDocumentText.h"

// A web page as the service read it.
struct WebDocResult : ServiceDocumentText {
  bool operator==(const WebDocResult&) const = default;
};
