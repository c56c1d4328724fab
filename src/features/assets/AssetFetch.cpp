#include "features/assets/AssetFetch.h"

namespace AssetFetch {

std::optional<QUrl> webAddress(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QUrl url(text->trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return std::nullopt;
  return url;
}

}  // namespace AssetFetch
