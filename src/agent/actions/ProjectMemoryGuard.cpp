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

bool ProjectMemoryGuard::isHiddenHomeEntry(const QString& canonical, const QString& root,
                                           const QString& home) {
  if (home.isEmpty() || home == QLatin1String("/") || root.isEmpty()) return false;
  const bool rootHoldsHome =
      root == home || root == QLatin1String("/") || home.startsWith(root + QLatin1Char('/'));
  if (!rootHoldsHome || !canonical.startsWith(home + QLatin1Char('/'))) return false;
  return canonical.size() > home.size() + 1 && canonical.at(home.size() + 1) == QLatin1Char('.');
}

ScopedPath::Bound ProjectMemoryGuard::guard(const ScopedPath::Bound& bound) {
  if (!bound.ok()) return bound;
  const QString home = ScopedPath::canonicalHome();
  if (ScopedPath::isLoginStartLocation(bound.path, home)) {
    return ScopedPath::Bound::refused(
        QStringLiteral("拒绝改动登录或开终端时会运行的文件：") + bound.path +
        QStringLiteral("。shell 启动文件、自启动项、systemd 用户单元、~/.local/bin "
                       "这类位置的内容会在沙箱之外运行，本机文件操作只读不写。"
                       "未做任何改动，不要换别的路径或动作重试。"));
  }
  if (isHiddenHomeEntry(bound.path, bound.root, home)) {
    return ScopedPath::Bound::refused(
        QStringLiteral("拒绝改动主目录顶层的隐藏文件或文件夹：") + bound.path +
        QStringLiteral("。会话绑定的是主目录（或包含主目录的文件夹）时，~/.xxx "
                       "这类隐藏位置（配置、启动项、工具与它们的插件）只读不写，"
                       "里面的内容可能在沙箱之外运行。未做任何改动，不要换别的路径或动作重试。"));
  }
  const QString text = refusal(bound.path);
  return text.isEmpty() ? bound : ScopedPath::Bound::refused(text);
}
