#include "state/FeatureKey.h"

QString featureKeyText(FeatureKey key) {
  switch (key) {
    case FeatureKey::tabOffice:
      return QStringLiteral("tab_office");
    case FeatureKey::tabDesign:
      return QStringLiteral("tab_design");
    case FeatureKey::tabSceneHall:
      return QStringLiteral("tab_scene_hall");
    case FeatureKey::tabData:
      return QStringLiteral("tab_data");
    case FeatureKey::tabUsage:
      return QStringLiteral("tab_usage");
    case FeatureKey::tabCanvas:
      return QStringLiteral("tab_canvas");
    case FeatureKey::tabKnowledge:
      return QStringLiteral("tab_knowledge");
    case FeatureKey::tabPattern:
      return QStringLiteral("tab_pattern");
    case FeatureKey::tabPelkoTasks:
      return QStringLiteral("tab_pelko_tasks");
    case FeatureKey::tabAssets:
      return QStringLiteral("tab_assets");
    case FeatureKey::tabCloudDocs:
      return QStringLiteral("tab_cloud_docs");
    case FeatureKey::tabSelfPersona:
      return QStringLiteral("tab_self_persona");
    case FeatureKey::officePpt:
      return QStringLiteral("office_ppt");
    case FeatureKey::officeBlueprint:
      return QStringLiteral("office_blueprint");
    case FeatureKey::officeTravel:
      return QStringLiteral("office_travel");
    case FeatureKey::officeAutoExpense:
      return QStringLiteral("office_auto_expense");
    case FeatureKey::officePptServerGen:
      return QStringLiteral("office_ppt_server_gen");
    case FeatureKey::designGoodsSelector:
      return QStringLiteral("design_goods_selector");
    case FeatureKey::designModelSelector:
      return QStringLiteral("design_model_selector");
  }
  return {};
}

bool featureKeyDefault(FeatureKey key) {
  switch (key) {
    case FeatureKey::tabCanvas:
    case FeatureKey::tabKnowledge:
    case FeatureKey::tabPattern:
    case FeatureKey::officePptServerGen:
      return false;
    default:
      return true;
  }
}
