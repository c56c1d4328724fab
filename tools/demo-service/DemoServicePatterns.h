#pragma once

#include <QJsonObject>

class FakeService;

// The garment patterns of the demo beyond the scenario's fixed answers: saved measurement
// profiles that appear in the next list, and a draft asked for on paper that comes tiled.
namespace DemoServicePatterns {

// Serves /client/pattern/profiles (GET, PUT) and /client/pattern/draft (POST) from the
// scenario's answers. Installed after the scenario's own routes, which it replaces.
void install(FakeService& fake, const QJsonObject& scenario);

}  // namespace DemoServicePatterns
