#include "sidebar/NavEntries.h"

#include "state/FeatureConfigService.h"
#include "state/FeatureKey.h"

namespace NavEntries {

QList<Entry> build(const Inputs& in) {
  const auto on = [&in](FeatureKey key) {
    return FeatureConfigService::isEnabled(key, in.featureConfig);
  };
  QList<Entry> entries;
  if (on(FeatureKey::tabOffice))
    entries.append({Kind::office, QStringLiteral("办公"), QStringLiteral("briefcase"),
                    in.showingOfficeCenter, std::nullopt});
  if (on(FeatureKey::tabDesign))
    entries.append({Kind::design, QStringLiteral("设计"), QStringLiteral("paintbrush"),
                    in.showingDesignCenter, std::nullopt});
  if (on(FeatureKey::tabSceneHall))
    entries.append({Kind::sceneHall, QStringLiteral("场景馆"), QStringLiteral("square.grid.2x2"),
                    in.showingSceneHall, std::nullopt});
  entries.append({Kind::projects, QStringLiteral("我的项目"), QStringLiteral("folder"),
                  in.showingProjectsCenter, std::nullopt});
  if (in.hasExperts)
    entries.append({Kind::experts, QStringLiteral("我的专家"),
                    QStringLiteral("person.text.rectangle"), in.showingExpertsCenter,
                    std::nullopt});
  if (on(FeatureKey::tabPattern) && in.sidebarShowPattern)
    entries.append({Kind::pattern, QStringLiteral("纸样"), QStringLiteral("scissors"),
                    in.showingPatternCenter, std::nullopt});
  if (on(FeatureKey::tabKnowledge))
    entries.append({Kind::knowledge, QStringLiteral("知识库"), QStringLiteral("books.vertical"),
                    in.showingKnowledgeCenter, std::nullopt});
  if (on(FeatureKey::tabAssets) || on(FeatureKey::tabCloudDocs))
    entries.append({Kind::library, QStringLiteral("资料库"), QStringLiteral("shippingbox"),
                    in.showingAssetLibrary || in.showingCloudDocInbox, in.inboxUnread});
  if (on(FeatureKey::tabSelfPersona)) {
    std::optional<qint64> badge;
    if (in.personaBadge && *in.personaBadge >= 1) badge = in.personaBadge;
    entries.append({Kind::persona, QStringLiteral("我的分身"), QStringLiteral("person.2"),
                    in.showingSelfPersona || in.showingPelkoTasks, badge});
  }
  if (on(FeatureKey::tabData))
    entries.append({Kind::data, QStringLiteral("数据"), QStringLiteral("chart.bar"),
                    in.showingDataAnalysis, std::nullopt});
  return entries;
}

}  // namespace NavEntries
