#pragma once

#include <QJsonObject>

class FakeService;

// The scene hall's skill card per id: "/client/scene-hall/skill?id=<id>" answers the catalogue
// item of that id (the scenario's catalogue route), with the full card the scenario gives for it
// where it has one; an unknown id gets the service's not-found answer.
void installSceneHallSkills(FakeService& fake, const QJsonObject& scenario);
