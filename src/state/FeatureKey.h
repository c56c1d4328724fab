#pragma once

#include <QString>

#include <array>

// The tenant's feature flags, each with the key text the service uses.
enum class FeatureKey {
  TabOffice,
  TabDesign,
  TabSceneHall,
  TabData,
  TabUsage,
  TabCanvas,
  TabKnowledge,
  TabPattern,
  TabPelkoTasks,
  TabAssets,
  TabCloudDocs,
  TabSelfPersona,
  OfficePpt,
  OfficeBlueprint,
  OfficeTravel,
  OfficeAutoExpense,
  OfficePptServerGen,
  DesignGoodsSelector,
  DesignModelSelector,
};

inline constexpr std::array kAllFeatureKeys = {
    FeatureKey::TabOffice,
    FeatureKey::TabDesign,
    FeatureKey::TabSceneHall,
    FeatureKey::TabData,
    FeatureKey::TabUsage,
    FeatureKey::TabCanvas,
    FeatureKey::TabKnowledge,
    FeatureKey::TabPattern,
    FeatureKey::TabPelkoTasks,
    FeatureKey::TabAssets,
    FeatureKey::TabCloudDocs,
    FeatureKey::TabSelfPersona,
    FeatureKey::OfficePpt,
    FeatureKey::OfficeBlueprint,
    FeatureKey::OfficeTravel,
    FeatureKey::OfficeAutoExpense,
    FeatureKey::OfficePptServerGen,
    FeatureKey::DesignGoodsSelector,
    FeatureKey::DesignModelSelector,
};

// The key text, e.g. "tab_office".
QString featureKeyText(FeatureKey key);
// Whether the flag is on when the tenant's configuration does not name it.
bool featureKeyDefault(FeatureKey key);
