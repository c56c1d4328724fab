#pragma once

#include <QString>

#include <optional>

class QUrl;

// An address as it may appear in a log: without its query and fragment (signatures and tokens
// live there), and with the session part of a cloud-PC viewer path cut to its first 6
// characters. Empty when there is no address.
QString redactURLForLog(const std::optional<QUrl>& url);
