#include "app/ViewPlaceholder.h"

#include "web/WebProfile.h"

#include <QHash>

namespace {

// The user's name for a site page, by its path.
QString pageTitle(const QString& path) {
  if (path.startsWith(QLatin1String("/chat"))) return QStringLiteral("网页聊天");
  if (path.startsWith(QLatin1String("/experts"))) return QStringLiteral("我的专家");
  if (path.startsWith(QLatin1String("/assetLibrary")))
    return path.contains(QLatin1String("inbox=1")) ? QStringLiteral("云文档收件箱")
                                                   : QStringLiteral("资料库");
  if (path.startsWith(QLatin1String("/persona"))) return QStringLiteral("我的分身");
  if (path.startsWith(QLatin1String("/my"))) return QStringLiteral("我的任务");
  return {};
}

struct Known {
  QString title;
  bool web = false;
};

Known known(const QString& viewName, const QString& detail) {
  static const QHash<QString, Known> views = {
      {QStringLiteral("SettingsPageView"), {QStringLiteral("设置")}},
      {QStringLiteral("SkillStoreView"), {QStringLiteral("技能商店")}},
      {QStringLiteral("DesignWebView"), {QStringLiteral("设计"), true}},
      {QStringLiteral("SceneHallView"), {QStringLiteral("场景馆")}},
      {QStringLiteral("DataAnalysisCenterView"), {QStringLiteral("数据")}},
      {QStringLiteral("OfficeCenterView"), {QStringLiteral("办公")}},
      {QStringLiteral("UsageCenterView"), {QStringLiteral("用量")}},
      {QStringLiteral("KnowledgeCenterView"), {QStringLiteral("知识库")}},
      {QStringLiteral("PatternCenterView"), {QStringLiteral("纸样")}},
      {QStringLiteral("ProjectsCenterView"), {QStringLiteral("我的项目")}},
      {QStringLiteral("ExpertsCenterView"), {QStringLiteral("我的专家")}},
      {QStringLiteral("ChatPanelView"), {QStringLiteral("聊天")}},
      {QStringLiteral("ChatMessagesScrollView"), {QStringLiteral("消息列表")}},
      {QStringLiteral("ChatEmptyStateView"), {QStringLiteral("新对话")}},
      {QStringLiteral("FilePreviewSplit"), {QStringLiteral("文件预览")}},
      {QStringLiteral("ExcelPreviewView"), {QStringLiteral("表格预览")}},
      {QStringLiteral("SidePanelSplit"), {QStringLiteral("侧边面板")}},
      {QStringLiteral("SidebarView"), {QStringLiteral("会话列表")}},
      {QStringLiteral("H5PreviewPanelView"), {QStringLiteral("网页预览"), true}},
      {QStringLiteral("WebPanelView"), {QStringLiteral("网页"), true}},
  };
  if (viewName == QLatin1String("EmbeddedSiteView")) return {pageTitle(detail), true};
  return views.value(viewName);
}

}  // namespace

ViewPlaceholder::ViewPlaceholder(const QString& viewName, const QString& detail, QWidget* parent)
    : UnavailableNotice(sentence(viewName, detail), parent), detail_(detail) {
  setObjectName(viewName);
}

QString ViewPlaceholder::sentence(const QString& viewName, const QString& detail) {
  const Known view = known(viewName, detail);
  // A page stands here only when the web engine is off; where it could run, the view is
  // simply not in this build.
  if (view.web && WebProfile::unavailableReason()) return webEngineUnavailable(view.title);
  return notInThisVersion(view.title);
}
