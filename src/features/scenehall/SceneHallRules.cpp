#include "features/scenehall/SceneHallRules.h"

#include "core/TrimEnds.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>

namespace SceneHallRules {

namespace {

const QHash<QString, QString>& builtinLabels() {
  static const QHash<QString, QString> labels = {
      {QStringLiteral("design"), QStringLiteral("Tessmar设计")},
      {QStringLiteral("hr"), QStringLiteral("Tessmar人事")},
      {QStringLiteral("expert"), QStringLiteral("专家")},
      {QStringLiteral("general"), QStringLiteral("通用能力")},
      {QStringLiteral("recruit"), QStringLiteral("Tessmar招聘")},
      {QStringLiteral("erp"), QStringLiteral("Tessmar进销存")},
      {QStringLiteral("brand"), QStringLiteral("Tessmar品牌授权")},
      {QStringLiteral("media"), QStringLiteral("媒体创意")},
      {QStringLiteral("report"), QStringLiteral("报告简报")},
      {QStringLiteral("doc"), QStringLiteral("文档处理")},
      {QStringLiteral("data"), QStringLiteral("数据分析")},
      {QStringLiteral("flow"), QStringLiteral("审批考勤")},
      {QStringLiteral("feishu"), QStringLiteral("飞书协作")},
      {QStringLiteral("kzq"), QStringLiteral("KZQ后台")},
      {QStringLiteral("other"), QStringLiteral("其他")},
  };
  return labels;
}

const SceneHallCategory* findCategory(const QList<SceneHallCategory>& categories,
                                      const QString& key) {
  const auto found = std::find_if(categories.cbegin(), categories.cend(),
                                  [&key](const SceneHallCategory& c) { return c.key == key; });
  return found == categories.cend() ? nullptr : &*found;
}

}  // namespace

QString trimmedSearch(const QString& search) {
  return trimmedEnds(search, isTabOrAnySpace);
}

QString categoryLabel(const QList<SceneHallCategory>& categories, const QString& key) {
  if (const SceneHallCategory* category = findCategory(categories, key);
      category && !category->label.isEmpty())
    return category->label;
  return builtinLabels().value(key, key);
}

std::optional<QString> categoryColorText(const QList<SceneHallCategory>& categories,
                                         const QString& key) {
  const SceneHallCategory* category = findCategory(categories, key);
  return category ? category->color : std::nullopt;
}

QString heatText(qint64 usage) {
  if (usage > 999) return QString::asprintf("%.1fk", double(usage) / 1000.0);
  return QString::number(usage);
}

QString heatTooltip(qint64 usage, qint64 usageDays) {
  return QStringLiteral("热度 ") + QString::number(usage) + QStringLiteral("——按近") +
         QString::number(usageDays) + QStringLiteral("天用量计算");
}

QString subtitle(const SceneHallItem& item, const QList<SceneHallCategory>& categories) {
  if (item.isExpert && !item.expert.isEmpty()) return item.expert;
  return categoryLabel(categories, item.category);
}

QString lockedNotice(const SceneHallItem& item) {
  return QStringLiteral("「") + (item.expert.isEmpty() ? QStringLiteral("该专家") : item.expert) +
         QStringLiteral("」尚未开通，请联系管理员在后台授权后使用");
}

QString refreshHelp(const std::optional<qint64>& lastLoadedMSecs) {
  if (!lastLoadedMSecs) return QStringLiteral("刷新技能列表");
  const QString time = QDateTime::fromMSecsSinceEpoch(*lastLoadedMSecs)
                           .toLocalTime()
                           .toString(QStringLiteral("HH:mm"));
  return QStringLiteral("刷新技能列表（上次 ") + time + QStringLiteral("）");
}

int detailBodyLimit(int availableHeight) {
  return std::max(140, availableHeight - 72 - 160);
}

DesignWebNavTarget designLanding(const SceneHallItem& item) {
  DesignWebNavTarget target;
  target.capability = item.capabilityId.isEmpty() ? item.skill : item.capabilityId;
  return target;
}

std::optional<QString> agentFor(const SceneHallItem& item) {
  if (item.isExpert && !item.expertScope.isEmpty()) return item.expertScope;
  return std::nullopt;
}

}  // namespace SceneHallRules
