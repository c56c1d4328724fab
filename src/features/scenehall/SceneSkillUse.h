#pragma once

#include "api/SceneHallItem.h"
#include "core/Port.h"
#include "features/scenehall/SceneHallNeighbours.h"

#include <QObject>

#include <optional>

class AppState;
class SceneHallModel;

// Using a skill of the scene hall: a locked skill only says so; a design skill opens the design
// centre on its capability; any other skill starts a new chat session and becomes the forced
// skill of its next turn, with the parameter form and an opening text. Main thread.
class SceneSkillUse : public QObject {
  Q_OBJECT

 public:
  using Neighbours = Port<SceneHallNeighbours, NullSceneHallNeighbours>;

  SceneSkillUse(AppState& state, SceneHallModel& model, QObject* parent = nullptr);

  Neighbours& neighbours() { return neighbours_; }

  // The card's use button: with the full card, fetched first when the card lacks it.
  void useFromCard(const SceneHallItem& item);
  // The common step; `inChat` keeps a design skill out of the design centre, `example` is the
  // opening text chosen on the detail card.
  void useScene(const SceneHallItem& item, bool inChat, const std::optional<QString>& example);
  // A new session for the skill, then the skill handed to the composer.
  void startSceneChat(const SceneHallItem& item, const std::optional<QString>& example);
  // The skill as the app state's forced skill for the session current now; a skill without a
  // parameter form, image or slots takes the opening text as its draft too.
  void bringSceneSkillIntoChat(const SceneHallItem& item, const std::optional<QString>& prefill);

 private:
  AppState& state_;
  SceneHallModel& model_;
  Neighbours neighbours_{"sceneHall.neighbours"};
};
