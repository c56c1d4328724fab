#include "workspace/skills/BuiltinSkillInfo.h"

const std::array<BuiltinSkillInfo, 12>& BuiltinSkillInfo::all() {
  static constexpr std::array<BuiltinSkillInfo, 12> table{{
      {"velto_native", "本机桌面操作", "desktopcomputer"},
      {"browser", "浏览器控制", "safari"},
      {"advanced_browser", "高级浏览器", "safari.fill"},
      {"exec", "Shell 执行", "terminal"},
      {"process", "进程管理", "cpu"},
      {"web_search", "网页搜索", "magnifyingglass.circle"},
      {"web_fetch", "网页获取", "globe"},
      {"image", "图像分析", "photo"},
      {"pdf", "PDF 分析", "doc.richtext"},
      {"cron", "定时任务", "clock"},
      {"screen_record", "屏幕录制", "record.circle"},
      {"kzq_workflow", "KZQ 工作流", "arrow.triangle.2.circlepath"},
  }};
  return table;
}

std::optional<BuiltinSkillInfo> BuiltinSkillInfo::find(const QString& name) {
  for (const BuiltinSkillInfo& info : all())
    if (name == QLatin1String(info.name)) return info;
  return std::nullopt;
}
