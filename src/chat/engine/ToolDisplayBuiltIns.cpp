#include "chat/engine/ToolDisplayBuiltIns.h"

namespace {

struct ToolDisplayLabelRow {
  const char* argument;
  const char* label;
};

// One built-in record and the names that share it; unused slots stay null.
struct ToolDisplayRow {
  const char* names[7];
  const char* icon;
  const char* runningText;
  const char* doneText;
  ToolDisplayLabelRow ownLabels[3];
};

struct ToolDisplayIconKeyRow {
  const char* key;
  const char* symbol;
};

constexpr ToolDisplayLabelRow kToolDisplayCommonLabels[] = {
    {"query", "搜索内容"},     {"keyword", "关键词"},  {"keywords", "关键词"}, {"path", "路径"},
    {"file_path", "文件路径"}, {"filename", "文件名"}, {"content", "内容"},    {"text", "文本"},
    {"url", "网址"},           {"name", "名称"},       {"title", "标题"},      {"command", "命令"},
    {"cmd", "命令"},
};

// clang-format off
constexpr ToolDisplayRow kToolDisplayRows[] = {
    {{"file_search", "search_files"}, "doc.text.magnifyingglass", "🔍 正在搜索文件…", "搜索了文件", {{"dir", "目录"}, {"ext", "文件类型"}}},
    {{"file_read", "read_file", "read"}, "doc.text", "正在读取文件…", "读取了文件", {}},
    {{"file_write", "write_file", "write"}, "square.and.pencil", "正在写入文件…", "写入了文件", {}},
    {{"file_create"}, "doc.badge.plus", "正在创建文件…", "创建了文件", {}},
    {{"edit"}, "square.and.pencil", "正在修改文件…", "修改了文件", {}},
    {{"file_list", "list_files"}, "list.bullet", "正在查看文件夹…", "查看了文件夹", {{"dir", "目录"}}},
    {{"glob"}, "list.bullet.indent", "正在匹配文件…", "匹配了文件", {{"pattern", "匹配规则"}}},
    {{"file_move"}, "folder.badge.gearshape", "正在移动文件…", "整理了文件", {{"src", "源路径"}, {"dest", "目标路径"}, {"destination", "目标路径"}}},
    {{"file_delete"}, "trash", "正在删除文件…", "删除了文件", {}},
    {{"dir_create"}, "folder.badge.plus", "正在创建文件夹…", "创建了文件夹", {}},
    {{"read_excel", "read_spreadsheet"}, "tablecells", "正在读取表格…", "读取了表格", {{"sheet", "工作表"}}},
    {{"write_excel", "write_spreadsheet"}, "tablecells.badge.ellipsis", "正在编辑表格…", "编辑了表格", {{"sheet", "工作表"}}},
    {{"append_spreadsheet"}, "tablecells.badge.ellipsis", "正在追加表格数据…", "追加了表格数据", {{"sheet", "工作表"}}},
    {{"shell_exec", "exec", "bash"}, "terminal", "正在执行操作…", "执行了操作", {}},
    {{"process"}, "cpu", "正在管理进程…", "管理了进程", {}},
    {{"app_launch"}, "app.badge", "正在打开应用…", "打开了应用", {{"app", "应用"}, {"bundle_id", "应用"}}},
    {{"grep"}, "magnifyingglass", "正在检索内容…", "检索了内容", {{"pattern", "匹配规则"}}},
    {{"screenshot"}, "camera.viewfinder", "正在截屏…", "截取了屏幕", {}},
    {{"get_screen_info"}, "display", "正在获取屏幕信息…", "获取了屏幕信息", {}},
    {{"screen_record"}, "record.circle", "正在录制屏幕…", "录制了屏幕", {}},
    {{"mouse_click", "mouse_move", "mouse_drag"}, "cursorarrow.rays", "正在操作鼠标…", "操作了鼠标", {{"x", "横坐标"}, {"y", "纵坐标"}}},
    {{"scroll"}, "arrow.up.arrow.down", "正在滚动页面…", "滚动了页面", {}},
    {{"key_press", "type_text"}, "keyboard", "正在输入…", "完成了输入", {}},
    {{"clipboard_get"}, "doc.on.clipboard", "正在读取剪贴板…", "读取了剪贴板", {}},
    {{"notify"}, "bell", "正在发送通知…", "发送了通知", {{"message", "内容"}}},
    {{"location_get"}, "location", "正在获取位置…", "获取了位置", {}},
    {{"ping"}, "wave.3.right", "正在检测连接…", "检测了连接", {}},
    {{"camera_snap"}, "camera", "正在拍照…", "拍了照片", {}},
    {{"camera_clip"}, "video", "正在录制视频…", "录制了视频", {}},
    {{"browser", "advanced_browser", "webview_eval", "webview_call_tool", "webview_get_hints", "webview_url", "webview_debug_tools"}, "globe", "正在操作浏览器…", "操作了浏览器", {}},
    {{"webview_navigate"}, "safari", "正在打开网页…", "打开了网页", {}},
    {{"webview_screenshot"}, "camera.viewfinder", "正在截取网页…", "截取了网页", {}},
    {{"web_search", "search_internet", "search"}, "magnifyingglass.circle", "🔍 正在联网搜索…", "联网搜索了一下", {}},
    {{"web_fetch"}, "arrow.down.doc", "正在获取网页内容…", "获取了网页内容", {}},
    {{"image"}, "photo", "正在分析图片…", "分析了图片", {}},
    {{"pdf"}, "doc.richtext", "正在分析 PDF…", "分析了 PDF", {}},
    {{"feishu_call", "feishu", "feishu_update"}, "bubble.left.and.bubble.right", "正在操作飞书…", "完成了飞书操作", {{"service", "功能"}, {"subcommand", "操作"}}},
    {{"feishu_lark_cli_docs"}, "book", "正在查阅飞书文档…", "查阅了飞书文档", {}},
    {{"read_document"}, "doc.text", "正在读取飞书文档…", "读取了飞书文档", {}},
    {{"generate_document"}, "doc.badge.plus", "正在生成飞书文档…", "生成了飞书文档", {}},
    {{"append_document"}, "doc.append", "正在补充飞书文档…", "补充了飞书文档", {}},
    {{"get_recent_files"}, "clock.arrow.circlepath", "正在查看最近文件…", "查看了最近文件", {}},
    {{"save_url"}, "link.badge.plus", "正在保存链接…", "保存了链接", {}},
    {{"query_bitable"}, "tablecells", "正在查询多维表格…", "查询了多维表格", {}},
    {{"list_bitable_tables"}, "tablecells.badge.ellipsis", "正在查看表格列表…", "查看了表格列表", {}},
    {{"create_bitable"}, "plus.rectangle.on.rectangle", "正在创建多维表格…", "创建了多维表格", {}},
    {{"create_bitable_record", "update_bitable_record", "delete_bitable_record", "batch_create_bitable_records"}, "tablecells.badge.ellipsis", "正在更新表格记录…", "更新了表格记录", {}},
    {{"list_calendar_events", "get_calendar_event"}, "calendar", "正在查看日程…", "查看了日程", {}},
    {{"create_calendar_event", "update_calendar_event", "delete_calendar_event"}, "calendar.badge.plus", "正在处理日程…", "处理了日程", {{"summary", "标题"}, {"start", "开始时间"}, {"end", "结束时间"}}},
    {{"list_tasks"}, "checklist", "正在查看任务…", "查看了任务", {}},
    {{"create_task", "complete_task", "update_task"}, "checkmark.circle", "正在处理任务…", "处理了任务", {}},
    {{"list_my_chats"}, "person.2", "正在查看群聊…", "查看了群聊", {}},
    {{"get_group_messages"}, "bubble.left.and.bubble.right", "正在读取群消息…", "读取了群消息", {}},
    {{"get_group_info"}, "person.3", "正在查看群信息…", "查看了群信息", {}},
    {{"add_group_member", "remove_group_member"}, "person.badge.plus", "正在调整群成员…", "调整了群成员", {}},
    {{"add_reaction", "remove_reaction", "list_reactions"}, "face.smiling", "正在处理表情回应…", "处理了表情回应", {}},
    {{"query_attendance"}, "clock.badge.checkmark", "正在查询考勤…", "查询了考勤", {}},
    {{"reminder"}, "alarm", "正在设置提醒…", "设置了提醒", {{"time", "时间"}, {"action", "操作"}}},
    {{"cron"}, "clock.arrow.2.circlepath", "正在设置定时任务…", "设置了定时任务", {}},
    {{"fliggy_fast_search", "fliggy_ai_search"}, "airplane", "正在搜索行程…", "搜索了行程", {{"from", "出发地"}, {"to", "目的地"}, {"date", "日期"}}},
    {{"search_flight"}, "airplane", "正在搜索航班…", "搜索了航班", {{"from", "出发地"}, {"to", "目的地"}, {"date", "日期"}}},
    {{"search_hotel"}, "bed.double", "正在搜索酒店…", "搜索了酒店", {{"from", "出发地"}, {"to", "目的地"}, {"date", "日期"}}},
    {{"search_train"}, "tram", "正在搜索火车票…", "搜索了火车票", {{"from", "出发地"}, {"to", "目的地"}, {"date", "日期"}}},
    {{"search_poi"}, "mappin.and.ellipse", "正在搜索地点…", "搜索了地点", {}},
    {{"kzq_workflow"}, "flowchart", "正在执行工作流…", "执行了工作流", {}},
    {{"velto_native"}, "macwindow", "正在操作 Mac…", "完成了 Mac 操作", {{"action", "操作"}}},
    {{"find_skill"}, "sparkle.magnifyingglass", "正在检索技能…", "检索了技能", {{"query", "需求"}}},
    {{"run_skill"}, "wand.and.stars", "正在执行技能…", "执行了技能", {{"skill_id", "技能"}, {"params", "参数"}}},
};

constexpr ToolDisplayIconKeyRow kToolDisplayIconKeys[] = {
    {"file_search", "doc.text.magnifyingglass"},
    {"file", "doc.text"},
    {"edit", "square.and.pencil"},
    {"file_add", "doc.badge.plus"},
    {"list", "list.bullet"},
    {"list_indent", "list.bullet.indent"},
    {"folder_move", "folder.badge.gearshape"},
    {"trash", "trash"},
    {"folder_add", "folder.badge.plus"},
    {"table", "tablecells"},
    {"table_edit", "tablecells.badge.ellipsis"},
    {"terminal", "terminal"},
    {"cpu", "cpu"},
    {"app", "app.badge"},
    {"search", "magnifyingglass"},
    {"screenshot", "camera.viewfinder"},
    {"display", "display"},
    {"record", "record.circle"},
    {"cursor", "cursorarrow.rays"},
    {"scroll", "arrow.up.arrow.down"},
    {"keyboard", "keyboard"},
    {"clipboard", "doc.on.clipboard"},
    {"bell", "bell"},
    {"location", "location"},
    {"signal", "wave.3.right"},
    {"camera", "camera"},
    {"video", "video"},
    {"globe", "globe"},
    {"browser", "safari"},
    {"web_search", "magnifyingglass.circle"},
    {"download", "arrow.down.doc"},
    {"image", "photo"},
    {"pdf", "doc.richtext"},
    {"chat", "bubble.left.and.bubble.right"},
    {"book", "book"},
    {"doc_append", "doc.append"},
    {"recent", "clock.arrow.circlepath"},
    {"link_add", "link.badge.plus"},
    {"table_add", "plus.rectangle.on.rectangle"},
    {"calendar", "calendar"},
    {"calendar_add", "calendar.badge.plus"},
    {"checklist", "checklist"},
    {"check", "checkmark.circle"},
    {"people", "person.2"},
    {"group", "person.3"},
    {"person_add", "person.badge.plus"},
    {"emoji", "face.smiling"},
    {"attendance", "clock.badge.checkmark"},
    {"alarm", "alarm"},
    {"cron", "clock.arrow.2.circlepath"},
    {"flight", "airplane"},
    {"hotel", "bed.double"},
    {"train", "tram"},
    {"location_pin", "mappin.and.ellipse"},
    {"workflow", "flowchart"},
    {"mac", "macwindow"},
};
// clang-format on

// The texts of a table's rows as a map from one of each row's texts to another.
template <typename Map, typename Row, std::size_t N>
Map toolDisplayTexts(const Row (&rows)[N], const char* Row::*key, const char* Row::*value) {
  Map built;
  for (const Row& row : rows)
    built.insert(QString::fromUtf8(row.*key), QString::fromUtf8(row.*value));
  return built;
}

}  // namespace

const QMap<QString, QString>& ToolDisplayBuiltIns::commonParamLabels() {
  static const auto labels = toolDisplayTexts<QMap<QString, QString>>(
      kToolDisplayCommonLabels, &ToolDisplayLabelRow::argument, &ToolDisplayLabelRow::label);
  return labels;
}

const QHash<QString, ToolDisplay>& ToolDisplayBuiltIns::records() {
  static const QHash<QString, ToolDisplay> table = [] {
    QHash<QString, ToolDisplay> built;
    for (const ToolDisplayRow& row : kToolDisplayRows) {
      ToolDisplay record{QString::fromUtf8(row.icon), QString::fromUtf8(row.runningText),
                         QString::fromUtf8(row.doneText), commonParamLabels()};
      // A record's own label wins over the common one of the same argument.
      for (const ToolDisplayLabelRow& label : row.ownLabels)
        if (label.argument)
          record.paramLabels.insert(QString::fromUtf8(label.argument),
                                    QString::fromUtf8(label.label));
      for (const char* name : row.names)
        if (name) built.insert(QString::fromUtf8(name), record);
    }
    return built;
  }();
  return table;
}

const QHash<QString, QString>& ToolDisplayBuiltIns::iconSymbols() {
  static const auto table = toolDisplayTexts<QHash<QString, QString>>(
      kToolDisplayIconKeys, &ToolDisplayIconKeyRow::key, &ToolDisplayIconKeyRow::symbol);
  return table;
}
