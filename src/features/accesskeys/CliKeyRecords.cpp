#include "features/accesskeys/CliKeyRecords.h"

#include "core/JsonRead.h"
#include "core/TrimSpacesAndTabs.h"

#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

namespace {

CliKeyScope builtIn(const char* id, const char* title, CliKeyScope::Risk risk, bool isDefault,
                    const char* tag, const char* detail, const char* consequence) {
  CliKeyScope scope;
  scope.id = QString::fromUtf8(id);
  scope.title = QString::fromUtf8(title);
  scope.detail = QString::fromUtf8(detail);
  scope.risk = risk;
  if (consequence) scope.consequence = QString::fromUtf8(consequence);
  scope.isDefault = isDefault;
  if (tag) scope.tag = QString::fromUtf8(tag);
  return scope;
}

// Trimmed of white space and line breaks; none when nothing is left or it is no string.
std::optional<QString> trimmedText(const QJsonObject& object, const QString& key) {
  const std::optional<QString> text = JsonRead::string(object, key);
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// The string when it is not blank after trimming spaces and tabs (kept untrimmed).
std::optional<QString> nonBlank(const QJsonObject& object, const QString& key) {
  const std::optional<QString> text = JsonRead::string(object, key);
  if (!text || trimmedSpacesAndTabs(*text).isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

CliKeyTime CliKeyTime::parse(const QJsonValue& value) {
  if (!value.isString()) return {};
  const QString text = trimmedSpacesAndTabs(value.toString());
  if (text.isEmpty()) return {};
  // The five accepted forms in order: six and three fraction digits, an offset ("Z" or
  // "+08:00"), none of those, and a blank in place of the "T". Only the offset form names its
  // zone; the others are local times.
  static const QRegularExpression forms[] = {
      QRegularExpression(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{6})$)")),
      QRegularExpression(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{3})$)")),
      QRegularExpression(QStringLiteral(
          R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z|[+-]\d{2}:?\d{2})$)")),
      QRegularExpression(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})$)")),
      QRegularExpression(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$)")),
  };
  for (int form = 0; form < 5; ++form) {
    const QRegularExpressionMatch match = forms[form].match(text);
    if (!match.hasMatch()) continue;
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int millis = 0;
    if (form == 0) millis = number(7) / 1000;
    if (form == 1) millis = number(7);
    const QTime time(number(4), number(5), number(6), millis);
    if (!date.isValid() || !time.isValid()) continue;
    if (form == 2) {
      const QString zone = match.captured(7);
      int offset = 0;
      if (zone != QStringLiteral("Z")) {
        const QString digits = QString(zone).remove(QLatin1Char(':'));
        offset = (digits.mid(1, 2).toInt() * 60 + digits.mid(3, 2).toInt()) * 60;
        if (zone.startsWith(QLatin1Char('-'))) offset = -offset;
      }
      const QDateTime zoned(date, time, QTimeZone(offset));
      if (zoned.isValid()) return {zoned};
      continue;
    }
    const QDateTime local(date, time, QTimeZone::systemTimeZone());
    if (local.isValid()) return {local};
  }
  return {text};
}

CliKeyStatus CliKeyStatus::fromRaw(const QString& raw) {
  if (raw == QStringLiteral("active")) return {Kind::active, raw};
  if (raw == QStringLiteral("expired")) return {Kind::expired, raw};
  if (raw == QStringLiteral("idle_disabled")) return {Kind::idleDisabled, raw};
  if (raw == QStringLiteral("revoked")) return {Kind::revoked, raw};
  return {Kind::unknown, raw};
}

std::optional<CliAccessKey> CliAccessKey::decode(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const std::optional<qint64> id = JsonRead::integer(object, QStringLiteral("keyId"));
  if (!id) return std::nullopt;
  const std::optional<QString> status = JsonRead::string(object, QStringLiteral("status"));
  if (!status || status->isEmpty()) return std::nullopt;
  CliAccessKey key;
  key.id = *id;
  key.status = CliKeyStatus::fromRaw(*status);
  key.keyPrefix = JsonRead::stringOr(object, QStringLiteral("keyPrefix"));
  key.label = JsonRead::stringOr(object, QStringLiteral("label"));
  for (const QJsonValue& scope : object.value(QStringLiteral("scopes")).toArray())
    if (scope.isString()) key.scopes.append(scope.toString());
  key.tenantCode = JsonRead::stringOr(object, QStringLiteral("tenantCode"));
  key.createdAt = CliKeyTime::parse(object.value(QStringLiteral("createdAt")));
  key.expiresAt = CliKeyTime::parse(object.value(QStringLiteral("expiresAt")));
  key.lastUsedAt = CliKeyTime::parse(object.value(QStringLiteral("lastUsedAt")));
  key.revokedAt = CliKeyTime::parse(object.value(QStringLiteral("revokedAt")));
  key.renewable = JsonRead::boolean(object, QStringLiteral("renewable")).value_or(false);
  key.expiringSoon = JsonRead::boolean(object, QStringLiteral("expiringSoon")).value_or(false);
  return key;
}

QList<CliAccessKey> CliAccessKey::decodeList(const QJsonValue& value) {
  QList<CliAccessKey> keys;
  for (const QJsonValue& entry : value.toArray())
    if (auto key = decode(entry)) keys.append(*key);
  return keys;
}

QString CliKeyPlaintext::description() const {
  return QStringLiteral("CliKeyPlaintext(") + row.keyPrefix + QStringLiteral("…明文已隐去)");
}

std::optional<CliKeyScope> CliKeyScope::decode(const QJsonObject& object) {
  const QString id = JsonRead::stringOr(object, QStringLiteral("key"));
  const QString title = JsonRead::stringOr(object, QStringLiteral("title"));
  if (id.isEmpty() || title.isEmpty()) return std::nullopt;
  CliKeyScope scope;
  scope.id = id;
  scope.title = title;
  scope.detail = JsonRead::stringOr(object, QStringLiteral("detail"));
  const QString risk = JsonRead::stringOr(object, QStringLiteral("risk"));
  scope.risk = risk == QStringLiteral("safe")      ? Risk::safe
               : risk == QStringLiteral("caution") ? Risk::caution
               : risk == QStringLiteral("billed")  ? Risk::billed
                                                   : Risk::danger;
  scope.consequence = trimmedText(object, QStringLiteral("consequence"));
  scope.isDefault = JsonRead::boolean(object, QStringLiteral("default")).value_or(false);
  scope.tag = trimmedText(object, QStringLiteral("tag"));
  return scope;
}

const QList<CliKeyScope>& CliKeyScope::builtInCatalog() {
  using R = Risk;
  static const QList<CliKeyScope> catalog{
      builtIn("doc:read", "云文档（只读）", R::safe, true, nullptr, "列出文档、读正文、读评论",
              nullptr),
      builtIn("doc:write", "云文档（可操作）", R::danger, false, "能改能删、会花钱",
              "改正文、发评论、删文档、改协作者与分享范围、让 AI 审阅改写（含只读）",
              "AI 工具能直接改你云文档里的正文、删掉整篇文档（删除没有恢复入口）、改协作者和分享范围，"
              "改之前不会再问你一次；还能替你发起 AI 任务，走你的原力额度、真的花钱。"),
      builtIn("feishu:read", "飞书（只读）", R::caution, false, "能读飞书文档和群消息",
              "以你本人身份读飞书文档和知识库、读你所在群的消息和成员名单（tq feishu doc / tq im "
              "read / tq im members）",
              "AI 工具能读到你有权访问的飞书文档，以及你所在群里别人发的消息，包括你没参与的那些对话"
              "和这些群的成员名单。它发不出任何消息。"),
      builtIn("im", "飞书（可操作）", R::danger, false, "会以你的名义发消息",
              "以你本人身份给同事和群发消息、发文件（tq im send，含只读）",
              "AI 工具能以你的名义给同事和群发消息，发出去撤不回，而且不会再问你一次；它也含只读那一格，"
              "能读到你所在群里别人发的消息和成员名单，以及你有权访问的飞书文档。"),
      builtIn("task:read", "任务台（只读）", R::caution, false, "能看审批内容",
              "读你的任务台：等我处理、进行中、搞定了、定时例程",
              "AI 工具能读到你任务台里的内容，包括别人提给你审批的单据详情。它改不了任何东西，"
              "也审批不了。"),
      builtIn("goals:read", "公司目标（只读）", R::caution, false, "能看项目、会议和群摘要",
              "读项目详情、读数、待办、总览、复盘、会议纪要、答应的事、周报、群聊摘要、项目记忆"
              "（tq goals list / show / overview / meeting …）",
              "AI 工具能读到你看得见的项目进展、指标读数和待办，会议纪要、项目群聊天的每日摘要、"
              "答应的事及其原话出处和项目记忆。它改不了任何东西。"),
      builtIn("goals:items", "公司目标（可操作）", R::danger, false, "会改项目、会替你发飞书",
              "建项目和待办、改阶段和成员、推动同事、发会议决定、绑项目群、在项目会话里发言和 "
              "@Pelko（tq goals item / stage / nudge / chat …，含只读）",
              "AI 工具能以你的名义改你负责或参与的项目，给同事发推动卡片、把会议决定私信给每个与会人、"
              "往项目群里发通知、在项目会话里发言，发出去撤不回，也不会再问你一次；@Pelko "
              "那一轮走你的原力额度、真的花钱。"),
      builtIn("persona:read", "分身（只读）", R::caution, false, "能看别人@你说的话",
              "读分身替你盯着的那些事、以及它起草的回信（tq persona list / show）",
              "AI 工具能读到别人在云文档和飞书群里 @ 你时说的原话，以及分身替你起草的回信正文和它"
              "这次用到的你的原则。它发不出去任何东西，也改不了分身的设置。"),
      builtIn("persona:act", "分身（可操作）", R::danger, false, "会以你的名义发出去",
              "把分身起草的内容以你的名义发出去、弃稿、追问、改成私聊、归档（tq persona send / "
              "discard / followup / to-dm / archive，含只读）",
              "AI 工具能以你的名义，把分身起草的内容发到云文档的评论里、发到飞书群里、或者私聊发给"
              "当初 @ 你的那个人，发出去撤不回。其中「追问」这一档按你的默认设置是不再问你就直接发的。"
              "发出去的内容末尾会注明由分身起草。它改不了分身的开关和授权设置。"),
      builtIn("kzq:read", "场景馆（只读）", R::caution, false, "能查场景馆数据",
              "搜索场景馆技能、查看参数、执行只读查询",
              "AI 工具能以你的身份搜索场景馆技能、查看参数、执行只读查询，读到你在场景馆里有权看的"
              "数据。它提交不了任何写操作。"),
      builtIn("kzq:act", "场景馆（可操作）", R::danger, false, "会以你的身份改数据",
              "以你的身份在场景馆提交写操作，如授权、改数据（含只读）",
              "AI 工具能以你的身份在场景馆提交写操作（如授权、改数据），每次需先预览再用一次性句柄"
              "确认；它也含只读那一格。"),
      builtIn("cloud_pc", "云电脑（可操作）", R::danger, false, "会花原力",
              "开关云电脑、执行命令、操作桌面和读取截图",
              "AI 工具能直接操作你的云电脑和其中登录的账号，按开机时长扣原力、真的花钱。"),
  };
  return catalog;
}

std::optional<CliKeyScopePreset> CliKeyScopePreset::decode(const QJsonObject& object) {
  const QString id = JsonRead::stringOr(object, QStringLiteral("key"));
  const QString title = JsonRead::stringOr(object, QStringLiteral("title"));
  const std::optional<QStringList> scopes = JsonRead::stringList(object, QStringLiteral("scopes"));
  if (id.isEmpty() || title.isEmpty() || !scopes || scopes->isEmpty()) return std::nullopt;
  CliKeyScopePreset preset;
  preset.id = id;
  preset.title = title;
  preset.scopes = *scopes;
  preset.detail = JsonRead::stringOr(object, QStringLiteral("detail"));
  const QString warn = JsonRead::stringOr(object, QStringLiteral("warn"));
  if (!warn.isEmpty()) preset.warn = warn;
  return preset;
}

std::optional<CliKeyScopeGrid::Row> CliKeyScopeGrid::Row::decode(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const std::optional<QString> key = nonBlank(object, QStringLiteral("key"));
  const std::optional<QString> title = nonBlank(object, QStringLiteral("title"));
  if (!key || !title) return std::nullopt;
  Row row{*key, *title, nonBlank(object, QStringLiteral("read")),
          nonBlank(object, QStringLiteral("write"))};
  if (!row.read && !row.write) return std::nullopt;
  return row;
}

std::optional<CliKeyScopeGrid> CliKeyScopeGrid::decode(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  QList<Column> columns;
  for (const QJsonValue& entry : object.value(QStringLiteral("columns")).toArray()) {
    const QJsonObject column = entry.toObject();
    const std::optional<QString> key = nonBlank(column, QStringLiteral("key"));
    if (!key || (*key != QStringLiteral("read") && *key != QStringLiteral("write"))) continue;
    columns.append({*key, nonBlank(column, QStringLiteral("title")).value_or(*key)});
  }
  const auto hasKey = [&columns](const QString& key) {
    return std::any_of(columns.begin(), columns.end(),
                       [&key](const Column& column) { return column.key == key; });
  };
  if (!hasKey(QStringLiteral("read"))) columns.append({QStringLiteral("read"), QStringLiteral("只读")});
  if (!hasKey(QStringLiteral("write")))
    columns.append({QStringLiteral("write"), QStringLiteral("可操作")});
  std::stable_sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) {
    return a.key == QStringLiteral("read") && b.key != QStringLiteral("read");
  });
  QList<Row> rows;
  for (const QJsonValue& entry : object.value(QStringLiteral("rows")).toArray())
    if (auto row = Row::decode(entry)) rows.append(*row);
  if (rows.isEmpty()) return std::nullopt;
  return CliKeyScopeGrid{columns, rows};
}

CliScopeSet CliKeyScopeGrid::scopeIds(const QList<Row>& rows) {
  CliScopeSet ids;
  for (const Row& row : rows) {
    if (row.read) ids.insert(*row.read);
    if (row.write) ids.insert(*row.write);
  }
  return ids;
}

CliScopeSet CliKeyCatalogue::defaultIds() const {
  CliScopeSet ids;
  for (const CliKeyScope& scope : scopes)
    if (scope.isDefault) ids.insert(scope.id);
  return ids;
}

const CliKeyScope* CliKeyCatalogue::find(const QString& id) const {
  for (const CliKeyScope& scope : scopes)
    if (scope.id == id) return &scope;
  return nullptr;
}

CliKeyScope CliKeyCatalogue::lookup(const QString& id) const {
  if (const CliKeyScope* scope = find(id)) return *scope;
  CliKeyScope standIn;
  standIn.id = id;
  standIn.title = id;
  standIn.risk = CliKeyScope::Risk::danger;
  return standIn;
}

std::optional<CliKeyScope::Risk> CliKeyCatalogue::riskOf(const QString& id) const {
  if (const CliKeyScope* scope = find(id)) return scope->risk;
  return std::nullopt;
}

std::optional<QString> CliKeyCatalogue::tagOf(const QString& id) const {
  if (const CliKeyScope* scope = find(id)) return scope->tag;
  return std::nullopt;
}

QList<CliKeyScope> CliKeyCatalogue::added(const CliScopeSet& old,
                                          const CliScopeSet& selection) const {
  QList<CliKeyScope> result;
  for (const CliKeyScope& scope : scopes)
    if (selection.contains(scope.id) && !old.contains(scope.id)) result.append(scope);
  return result;
}

QList<CliKeyScope> CliKeyCatalogue::outsideGrid() const {
  if (!grid) return scopes;
  const CliScopeSet inGrid = CliKeyScopeGrid::scopeIds(grid->rows);
  QList<CliKeyScope> result;
  for (const CliKeyScope& scope : scopes)
    if (!inGrid.contains(scope.id)) result.append(scope);
  return result;
}

CliScopeSet CliKeyCatalogue::toggle(const QString& id, const CliScopeSet& selection) const {
  const CliKeyScopeGrid::Row* row = nullptr;
  if (grid) {
    for (const CliKeyScopeGrid::Row& candidate : grid->rows) {
      if (candidate.read == id || candidate.write == id) {
        row = &candidate;
        break;
      }
    }
  }
  CliScopeSet result = selection;
  if (result.contains(id)) {
    result.remove(id);
    if (row && row->read == id && row->write) result.remove(*row->write);
  } else {
    result.insert(id);
    if (row && row->write == id && row->read) result.insert(*row->read);
  }
  return result;
}

CliScopeSet CliKeyCatalogue::normalize(const CliScopeSet& selection) const {
  if (!grid) return selection;
  CliScopeSet result = selection;
  for (const CliKeyScopeGrid::Row& row : grid->rows)
    if (row.read && row.write && selection.contains(*row.write)) result.insert(*row.read);
  return result;
}

std::optional<CliKeyScopePreset> CliKeyCatalogue::matching(const CliScopeSet& selection) const {
  for (const CliKeyScopePreset& preset : presets)
    if (CliScopeSet(preset.scopes.begin(), preset.scopes.end()) == selection) return preset;
  return std::nullopt;
}

std::pair<QString, std::optional<QString>> CliKeyCatalogue::chipLabel(const QString& id) const {
  if (const CliKeyScope* scope = find(id)) return {scope->title, scope->tag};
  return {id, std::nullopt};
}

std::optional<QString> validateKeyLabel(const QString& label) {
  const QString trimmed = label.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("备注名不能为空");
  if (trimmed.toUcs4().size() > kKeyLabelLimit)
    return QStringLiteral("备注名最多 ") + QString::number(kKeyLabelLimit) +
           QStringLiteral(" 个字符");
  return std::nullopt;
}

QString suggestedKeyLabel(CliTool tool, const QString& computerName) {
  const QString name = trimmedSpacesAndTabs(computerName);
  const QString toolName = CliTools::displayName(tool);
  return name.isEmpty() ? toolName : toolName + QStringLiteral(" · ") + name;
}

QString formatKeyTime(const QDateTime& time) {
  return QLocale(QStringLiteral("zh_CN"))
      .toString(time.toTimeZone(QTimeZone::systemTimeZone()), QStringLiteral("yyyy-MM-dd HH:mm"));
}
