#pragma once

#include <QString>

// Every fixed text that a chat turn's request puts before the agent, in one place: the
// sections of "extra_context" and their headings, exactly as the agent expects them.
namespace ChatTurnPromptTexts {

// The user's identity: name, then union id.
inline const QString identityHeading = QStringLiteral("## 当前用户身份\n姓名：");
inline const QString identityUnionId = QStringLiteral("\nunion_id：");
inline const QString identityNote = QStringLiteral(
    "\n（分析飞书消息/群聊时，以上身份才是\"我\"，请勿将其他人的 open_id 当作用户本人）");

// The web page in view: heading, name and id, then the tool count and the tools.
inline const QString pageHeading = QStringLiteral("## 当前 Velto 网页页面支持 AI 自动化操作");
inline const QString pageName = QStringLiteral("页面名称：");
inline const QString pageIdOpen = QStringLiteral("（ID: ");
inline const QString pageIdClose = QStringLiteral("）");
inline const QString pageToolsOpen = QStringLiteral("可用工具（共 ");
inline const QString pageToolsClose =
    QStringLiteral(" 个，通过 velto_native webview_call_tool 调用）：\n");
inline const QString pageLocalHint = QStringLiteral(
    "\n\n⚠️ "
    "用户正在查看此页面。如涉及填写、查询或操作表单，直接使用上方工具名调用 "
    "velto_native"
    "（action: webview_call_tool, tool_name: <工具名>, tool_input: {value: <值>}），"
    "无需再调用 webview_get_hints。");
// One tool line: "  - " name "：" description; "?" stands for a tool without a name.
inline const QString pageToolBullet = QStringLiteral("  - ");
inline const QString pageToolUnnamed = QStringLiteral("?");
inline const QString pageToolSeparator = QStringLiteral("：");

// The bound folder of a local session, with and without its index text.
inline const QString folderIndexedHeading = QStringLiteral("## 当前工作文件夹\n工作目录：");
inline const QString folderIndexedGuide = QStringLiteral(
    "\n\n下方是该目录的文件索引，请直接根据索引定位文件，无需全量扫描。\n"
    "按文件名找用 velto_native 的 file_search；按内容找用 velto_native 的\n"
    "shell_exec 跑 grep（cwd 已在本目录内，例：grep -rn \"关键词\" . --include=\"*.md\"）；\n"
    "读取用 file_read / read_excel，PDF 与 Office 文档用 read_document。\n"
    "除非用户明确要求，否则将文件操作限定在该目录范围内。\n\n");
inline const QString folderPlainHeading =
    QStringLiteral("## 当前工作文件夹\n你正在一个文件夹会话中，工作目录为：");
inline const QString folderPlainGuide = QStringLiteral(
    "\n探索用 velto_native 的 file_list / file_search；按内容找用 shell_exec 跑 grep；\n"
    "读取用 file_read / read_excel，PDF 与 Office 文档用 read_document。\n"
    "除非用户明确要求，否则将文件操作限定在该目录范围内。");

// The spreadsheet of a local session: name, path, then how to work on it.
inline const QString excelHeading = QStringLiteral("## 当前 Excel 文件\n文件名：");
inline const QString excelPath = QStringLiteral("\n文件路径：");
inline const QString excelGuide = QStringLiteral(
    "\n\n操作规范：\n"
    "1. 先用 read_excel 工具读取文件内容，了解表格结构（列名、数据范围）\n"
    "2. 根据用户需求用 write_excel 工具写入单元格值或公式（公式以 = 开头）\n"
    "3. write_excel 执行成功后右侧界面会自动刷新，用户可实时看到变化\n"
    "4. 涉及公式时，请使用标准 Excel 公式语法（如 =SUM(A1:A10)、=B2*C2）");

// A history message that had only attachments.
inline const QString attachmentOnlyMessage = QStringLiteral("[图片]");

}  // namespace ChatTurnPromptTexts
