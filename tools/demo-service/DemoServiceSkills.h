#pragma once

#include "support/FakeReply.h"

#include <QString>

// The demo's agent behind the skill creator: its request holds nothing but the user's message.
namespace DemoServiceSkills {

// The stream that answers `prompt`. With `skillsFolder` (the app's ~/.velto/skills), the agent's
// tool calls really write the skill there as their events go out: a folder named after the id
// the prompt names ("创建一个技能 <id>：…", else "demo-skill", numbered when taken), its
// `skill.yaml` and an executable `run.sh`. A prompt that mentions 失败 ends in an error and
// writes nothing.
FakeReply creatorReply(const QString& prompt, const QString& skillsFolder);

// The id the prompt asks for, free in `skillsFolder`.
QString skillIdFor(const QString& prompt, const QString& skillsFolder);

}  // namespace DemoServiceSkills
