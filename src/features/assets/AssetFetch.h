#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// What the asset library fetches and opens: only absolute http(s) addresses with a host, asked
// for with a plain GET (`plainWebRequest`) that carries no service headers, cookies or stored
// credentials.
namespace AssetFetch {

// The address when it is an absolute http(s) URL with a host; none for anything else.
std::optional<QUrl> webAddress(const std::optional<QString>& text);

}  // namespace AssetFetch
