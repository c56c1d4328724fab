#pragma once

#include <QByteArray>

struct ActionCall;

// The agent's requests about the user's browser: "request_browser_takeover" surfaces the
// takeover bar for the call's session (its "session_id", else the session shown now).
namespace BrowserActions {

QByteArray requestBrowserTakeover(const ActionCall& call);

}  // namespace BrowserActions
