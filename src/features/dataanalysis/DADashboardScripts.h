#pragma once

#include <QString>

#include <optional>

// The scripts the dashboard's web view runs. Values from outside (the token, a saved page
// fragment, the origin) enter them only as JSON string literals.
namespace DADashboardScripts {

// The local-storage keys the dashboard reads its token from.
inline constexpr const char* kTokenKeys[] = {"token",         "access_token",  "accessToken",
                                             "Authorization", "AUTHORIZATION", "kzq_token",
                                             "userToken",     "user_token"};

// `text` as a JSON string literal (quotes included).
QString literal(const QString& text);

// At document start in the main frame, acting only on `origin` ("https://host[:port]"): writes
// the token under each key ("Bearer " + token for the "…uthorization" keys), or, without a
// token, removes those keys, so a page never keeps the token of an earlier account.
QString tokenScript(const QString& origin, const std::optional<QString>& token);
// At document start in every frame: no overscroll sideways, and a sideways wheel that no
// scroller under the pointer can take is stopped before it turns into back or forward.
QString swipeGuardScript();
// Shows the page in the app's appearance as a reader's colour scheme would: the web engine takes
// that scheme once, when it starts, so a later change of theme reaches the page only this way.
// Each rule of the page's own style sheets that asks for `prefers-color-scheme` gets a condition
// that holds for the app's scheme (its first condition kept for the next change), and the root
// takes that scheme for the page's canvas and controls. Sheets of other origins stay as they are.
QString colourSchemeScript(bool dark);
// Sets the page's fragment.
QString hashScript(const QString& hash);
// Reports whether the page reaches the "daContext" bridge, as compact JSON text.
QString probeScript();

}  // namespace DADashboardScripts
