#pragma once

#include <QString>

#include <array>

// The tenant's feature flags, each with the key text the service uses.
enum class FeatureKey {
  tabOffice,
  tabDesign,
  tabSceneHall,
  tabData,
  tabUsage,
  tabCanvas,
  tabKnowledge,
  tabPattern,
  tabPelkoTasks,
  tabAssets,
  tabCloudDocs,
  tabSelfPersona,
  officePpt,
  officeBlueprint,
  officeTravel,
  officeAutoExpense,
  officePptServerGen,
  designGoodsSelector,
  designModelSelector,
};

inline constexpr std::array kAllFeatureKeys = {
    FeatureKey::tabOffice,
    FeatureKey::tabDesign,
    FeatureKey::tabSceneHall,
    FeatureKey::tabData,
    FeatureKey::tabUsage,
    FeatureKey::tabCanvas,
    FeatureKey::tabKnowledge,
    FeatureKey::tabPattern,
    FeatureKey::tabPelkoTasks,
    FeatureKey::tabAssets,
    FeatureKey::tabCloudDocs,
    FeatureKey::tabSelfPersona,
    FeatureKey::officePpt,
    FeatureKey::officeBlueprint,
    FeatureKey::officeTravel,
    FeatureKey::officeAutoExpense,
    FeatureKey::officePptServerGen,
    FeatureKey::designGoodsSelector,
    FeatureKey::designModelSelector,
};

// The key text, e.g. "tab_office".
QString featureKeyText(FeatureKey key);
// Whether the flag is on when the tenant's configuration does not name it.
bool featureKeyDefault(FeatureKey key);
