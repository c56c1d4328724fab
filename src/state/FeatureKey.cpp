#include "state/FeatureKey.h"

QString featureKeyText(FeatureKey key) {
  switch (key) {
    case FeatureKey::TabOffice:
      return QStringLiteral("tab_office");
    case FeatureKey::TabDesign:
      return QStringLiteral("tab_design");
    case FeatureKey::TabSceneHall:
      return QStringLiteral("tab_scene_hall");
    case FeatureKey::TabData:
      return QStringLiteral("tab_data");
    case FeatureKey::TabUsage:
      return QStringLiteral("tab_usage");
    case FeatureKey::TabCanvas:
      return QStringLiteral("tab_canvas");
    case FeatureKey::TabKnowledge:
      return QStringLiteral("tab_knowledge");
    case FeatureKey::TabPattern:
      return QStringLiteral("tab_pattern");
    case FeatureKey::TabPelkoTasks:
      return QStringLiteral("tab_pelko_tasks");
    case FeatureKey::TabAssets:
      return QStringLiteral("tab_assets");
    case FeatureKey::TabCloudDocs:
      return QStringLiteral("tab_cloud_docs");
    case FeatureKey::TabSelfPersona:
      return QStringLiteral("tab_self_persona");
    case FeatureKey::OfficePpt:
      return QStringLiteral("office_ppt");
    case FeatureKey::OfficeBlueprint:
      return QStringLiteral("office_blueprint");
    case FeatureKey::OfficeTravel:
      return QStringLiteral("office_travel");
    case FeatureKey::OfficeAutoExpense:
      return QStringLiteral("office_auto_expense");
    case FeatureKey::OfficePptServerGen:
      return QStringLiteral("office_ppt_server_gen");
    case FeatureKey::DesignGoodsSelector:
      return QStringLiteral("design_goods_selector");
    case FeatureKey::DesignModelSelector:
      return QStringLiteral("design_model_selector");
  }
  return {};
}

bool featureKeyDefault(FeatureKey key) {
  switch (key) {
    case FeatureKey::TabCanvas:
    case FeatureKey::TabKnowledge:
    case FeatureKey::TabPattern:
    case FeatureKey::OfficePptServerGen:
      return false;
    default:
      return true;
  }
}
