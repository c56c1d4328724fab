#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// `text` read strictly as a URL when it is an absolute http or https address with a host; none
// for anything else, so a file, app or script link never reaches the browser or the network.
std::optional<QUrl> absoluteWebURL(const QString& text);
