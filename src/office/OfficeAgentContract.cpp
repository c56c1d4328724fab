#include "office/OfficeAgentContract.h"

#include <QJsonArray>
#include <QSet>

const QJsonObject& OfficeAgentContract::officeAgentContract() {
  static const QJsonObject contract{
      {QStringLiteral("preferredField"), QStringLiteral("payload")},
      {QStringLiteral("compatibilityFields"),
       QJsonArray{QStringLiteral("content"), QStringLiteral("tool_input"), QStringLiteral("text"),
                  QStringLiteral("body")}},
      {QStringLiteral("identityFields"),
       QJsonArray{QStringLiteral("instanceId"), QStringLiteral("documentKey"),
                  QStringLiteral("expectedRevision")}},
      {QStringLiteral("sourceRule"),
       QStringLiteral("Exactly one complete object; never merge fields or replay stale writes")},
      {QStringLiteral("writeFlow"),
       QStringLiteral("get_state -> format-specific read_context -> preview_edit -> apply_edit")},
  };
  return contract;
}

QString OfficeAgentContract::officePDFGuidance(const std::optional<QJsonObject>& capabilities) {
  QSet<QString> commands;
  if (capabilities) {
    const QJsonValue listed = capabilities->value(QStringLiteral("commands"));
    bool allText = listed.isArray();
    for (const QJsonValue& name : listed.toArray()) allText = allText && name.isString();
    if (allText)
      for (const QJsonValue& name : listed.toArray()) commands.insert(name.toString());
  }
  const bool full = capabilities &&
                    capabilities->value(QStringLiteral("version")) == QStringLiteral("pdf-edit-1") &&
                    commands.contains(QStringLiteral("preview_edit")) &&
                    commands.contains(QStringLiteral("apply_edit")) &&
                    capabilities->value(QStringLiteral("operations")).isObject();
  if (!full)
    return QStringLiteral(
        "当前宿主尚未声明 PDF 编辑能力；仅使用已支持的只读查询和 locate，"
        "不通过磁盘工具绕过当前会话修改。");
  return QStringLiteral(
      "PDF 支持当前会话批注、高亮、表单与添加内容，严格按 capabilities。"
      "先 read_context(query=operation_examples/text_items/annotations/fields)，页码从 1 起，"
      "坐标为 PDF 磅、左下原点。preview_edit({expectedRevision,operations:[...]}) 后 "
      "apply_edit({expectedRevision,previewId})，修改立即显示在编辑器。保存单独预览 "
      "operations:[{type:save,saveAs:false}] 再应用；等待 get_state.saving=false 后查询 "
      "export_info.saveState，仅 status=saved 才表示写盘成功。只有用户要求另存为才 "
      "saveAs:true，不为每次修改创建新 PDF。原正文修改以能力限制为准，禁止 "
      "file_write/file_edit/dazozerar/shell 绕过当前缓冲；扫描件未自动 OCR，"
      "不绕过密码或保护。");
}
