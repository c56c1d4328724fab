#pragma once

#include "api/ServiceDocumentText.h"

// A Feishu cloud document as the service read it.
struct FeishuDocResult : ServiceDocumentText {
  bool operator==(const FeishuDocResult&) const = default;
};
