#pragma once

#include <QJsonObject>

class FakeService;

// The access keys of the demo: the scenario's list, changed by the app's creates, scope edits,
// renames, revokes and renewals, so that the list it loads next shows what it did.
namespace DemoServiceKeys {

// Serves /api/cli/keys from the scenario's GET answer (its list) and POST answer (the made key's
// form). Installed after the scenario's own routes, which it replaces.
void install(FakeService& fake, const QJsonObject& scenario);

}  // namespace DemoServiceKeys
