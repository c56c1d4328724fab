#include "features/assets/AssetFetch.h"

#include "core/AbsoluteWebURL.h"

namespace AssetFetch {

std::optional<QUrl> webAddress(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return absoluteWebURL(text->trimmed());
}

}  // namespace AssetFetch
