#include "agent/actions/ProjectMemoryGuard.h"

#include <QFile>
#include <QStringView>

#include <sys/stat.h>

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

namespace {

// Whether `canonical` lies below the home folder while the scope's `root` holds the home folder.
bool guardBelowHeldHome(const QString& canonical, const QString& root, const QString& home) {
  if (home.isEmpty() || home == QLatin1String("/") || root.isEmpty()) return false;
  const bool rootHoldsHome =
      root == home || root == QLatin1String("/") || home.startsWith(root + QLatin1Char('/'));
  return rootHoldsHome && canonical.size() > home.size() + 1 &&
         canonical.startsWith(home + QLatin1Char('/'));
}

}  // namespace

bool ProjectMemoryGuard::isHiddenHomeEntry(const QString& canonical, const QString& home) {
  if (home.isEmpty() || home == QLatin1String("/")) return false;
  return canonical.size() > home.size() + 1 && canonical.startsWith(home + QLatin1Char('/')) &&
         canonical.at(home.size() + 1) == QLatin1Char('.');
}

bool ProjectMemoryGuard::makesNewHomeTopEntry(const QString& canonical, const QString& root,
                                              const QString& home) {
  if (!guardBelowHeldHome(canonical, root, home)) return false;
  const QString top = home + QLatin1Char('/') + canonical.mid(home.size() + 1).section('/', 0, 0);
  struct stat info {};
  return ::lstat(QFile::encodeName(top).constData(), &info) != 0;
}

ScopedPath::Bound ProjectMemoryGuard::guard(const ScopedPath::Bound& bound) {
  if (!bound.ok()) return bound;
  const QString home = ScopedPath::canonicalHome();
  const QString& path = bound.path;
  const QString& root = bound.root;
  const struct {
    bool applies;
    QString refusal;
    QString why;
  } rules[] = {
      {ScopedPath::isLoginStartLocation(path, home),
       QStringLiteral("拒绝改动登录或开终端时会运行的文件："),
       QStringLiteral("。shell 启动文件、自启动项、systemd 用户单元、~/bin、~/.local/bin、"
                      "~/go/bin 这类 PATH 上的命令文件夹、~/anaconda3 这类 Python 安装目录等"
                      "位置的内容会在沙箱之外运行，"
                      "本机文件操作只读不写（不存在的也不会新建）。")},
      {isHiddenHomeEntry(path, home), QStringLiteral("拒绝改动主目录顶层的隐藏文件或文件夹："),
       QStringLiteral("。~/.xxx 这类隐藏位置（配置、启动项、工具与它们的插件）在任何会话里都"
                      "只读不写，里面的内容可能在沙箱之外运行。")},
      {ScopedPath::isFolderHookLocation(path), QStringLiteral("拒绝改动 "),
       QStringLiteral("：这是 git 的配置或钩子，智能体不能修改（.git 的配置与钩子、.gitmodules、"
                      "direnv 的 .envrc 与 .direnv 会在用户下次在这里用 git 或进入文件夹时"
                      "运行，本机文件操作只读不写）。")},
      {makesNewHomeTopEntry(path, root, home), QStringLiteral("拒绝在主目录顶层新建文件或文件夹："),
       QStringLiteral("。会话绑定的是主目录（或包含主目录的文件夹）时，主目录顶层只能改动已有的"
                      "条目，新的文件和文件夹请放进已有的文件夹（如 Documents）。")},
  };
  for (const auto& rule : rules) {
    if (rule.applies)
      return ScopedPath::Bound::refused(rule.refusal + path + rule.why +
                                        QStringLiteral("未做任何改动，不要换别的路径或动作重试。"));
  }
  const QString text = refusal(path);
  return text.isEmpty() ? bound : ScopedPath::Bound::refused(text);
}
