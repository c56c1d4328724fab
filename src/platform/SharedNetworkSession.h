#pragma once

class QNetworkAccessManager;

// The process-wide HTTP session with the system's proxy settings, for requests that do not
// go through the service client's own sessions. Main thread only.
QNetworkAccessManager& sharedNetworkSession();
