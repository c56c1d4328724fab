#include "agent/actions/ProjectMemoryGuard.h"

#include <QStringView>

namespace {

// The name of a project's memory folder (see ProjectMemoryBoard).
constexpr QLatin1String kMemoryFolder(".velto");

}  // namespace

bool ProjectMemoryGuard::isInMemoryFolder(const QString& canonical) {
  for (const QStringView part : QStringView(canonical).split(QLatin1Char('/'))) {
    if (part == kMemoryFolder) return true;
  }
  return false;
}

QString ProjectMemoryGuard::refusal(const QString& canonical) {
  if (!isInMemoryFolder(canonical)) return {};
  return QStringLiteral("拒绝用文件操作改动项目记忆文件夹 .velto：") + canonical +
         QStringLiteral(
             "。这里的规则、标准和笔记会带进以后每个会话，只能用 "
             "project_memory_append 记一条要点（用户在项目记忆里核对）。"
             "未做任何改动，不要换别的路径或动作重试。");
}

ScopedPath::Bound ProjectMemoryGuard::guard(const ScopedPath::Bound& bound) {
  if (!bound.ok()) return bound;
  const QString text = refusal(bound.path);
  return text.isEmpty() ? bound : ScopedPath::Bound::refused(text);
}
