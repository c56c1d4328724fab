#pragma once

#include <QByteArray>

class QNetworkReply;

// The body of a reply that has finished. Qt closes a reply it aborts (its transfer time-out, a
// size cap, the sender's own abort) before it reports the end, and reading a closed reply only
// prints "device not open": such a reply has no body.
QByteArray finishedReplyBody(QNetworkReply* reply);
