#include "agent/actions/ProjectMemoryGuard.h"

#include "agent/actions/RunChanges.h"
#include "agent/server/ChangeJudge.h"

#include <QDirIterator>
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

// The files as they stand, with the one path a file action writes shown as the regular file it
// leaves there (its mode kept, a new one without execute bits).
class GuardWrittenView final : public ChangeJudge::View {
 public:
  explicit GuardWrittenView(QString path) : path_(std::move(path)) {}
  std::optional<ChangeJudge::Entry> entry(const QString& path) const override {
    const std::optional<ChangeJudge::Entry> real = real_.entry(path);
    if (path != path_) return real;
    if (real && real->type == ChangeJudge::Entry::Type::file) return real;
    // A file action makes a new file without execute bits; a move, which keeps its source's
    // mode, is judged entry by entry (`moveRefusal`).
    return ChangeJudge::Entry{ChangeJudge::Entry::Type::file, 0644};
  }
  QByteArray head(const QString& path, qsizetype bytes) const override {
    return real_.head(path, bytes);
  }
  QByteArray read(const QString& path, qsizetype maxBytes) const override {
    return real_.read(path, maxBytes);
  }

 private:
  const QString path_;
  const ChangeJudge::RealView real_;
};

// The files as they stand, with what lies at `source` shown at `target` as well: a move's result.
class GuardMovedView final : public ChangeJudge::View {
 public:
  GuardMovedView(QString source, QString target)
      : source_(std::move(source)), target_(std::move(target)) {}
  std::optional<ChangeJudge::Entry> entry(const QString& path) const override {
    return real_.entry(mapped(path));
  }
  QByteArray head(const QString& path, qsizetype bytes) const override {
    return real_.head(mapped(path), bytes);
  }
  QByteArray read(const QString& path, qsizetype maxBytes) const override {
    return real_.read(mapped(path), maxBytes);
  }

 private:
  QString mapped(const QString& path) const {
    if (path == target_) return source_;
    if (path.startsWith(target_ + QLatin1Char('/'))) return source_ + path.mid(target_.size());
    return path;
  }
  const QString source_;
  const QString target_;
  const ChangeJudge::RealView real_;
};

// A judgement of a file action of `owner`'s: its conversation's runs may change what they made.
ChangeJudge::Context guardContext(const QString& owner, const ChangeJudge::View& before,
                                  const ChangeJudge::View& after) {
  return {
      .home = ScopedPath::canonicalHome(),
      .before = &before,
      .after = &after,
      .madeByConversation =
          [owner](const QString& path) { return RunChanges::madeBy(owner, path); },
  };
}

QString guardRefusal(const QString& path, const ChangeJudge::Held& held) {
  return QStringLiteral("拒绝改动 ") + path + QStringLiteral("（") +
         ChangeJudge::kindText(held.kind) + QStringLiteral("）：") + held.why +
         QStringLiteral(
             "这类改动会在用户以后运行程序时在沙箱之外执行，本机文件操作不做。"
             "未做任何改动，不要换别的路径或动作重试。");
}

}  // namespace

QString ProjectMemoryGuard::moveRefusal(const QString& owner, const QString& source,
                                        const QString& target) {
  const ChangeJudge::RealView before;
  const GuardMovedView after(source, target);
  const ChangeJudge::Context context = guardContext(owner, before, after);
  // Every entry a folder carries along lands at its own new path, at any depth.
  QStringList moved{target};
  QDirIterator entries(source,
                       QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
  while (entries.hasNext()) moved << target + entries.next().mid(source.size());
  for (const QString& path : moved) {
    if (const std::optional<ChangeJudge::Held> held =
            ChangeJudge::judge({path, ChangeJudge::Change::Type::created}, context))
      return guardRefusal(path, *held);
  }
  return {};
}

ScopedPath::Bound ProjectMemoryGuard::guard(const QString& owner, const ScopedPath::Bound& bound) {
  if (!bound.ok()) return bound;
  if (const QString text = refusal(bound.path); !text.isEmpty())
    return ScopedPath::Bound::refused(text);
  const ChangeJudge::RealView before;
  const GuardWrittenView after(bound.path);
  const bool exists = before.entry(bound.path).has_value();
  const ChangeJudge::Context context = guardContext(owner, before, after);
  // A file action may write, move or remove the path: it is judged as the write, which every
  // kind that holds a removal holds as well.
  const std::optional<ChangeJudge::Held> held =
      ChangeJudge::judge({bound.path, exists ? ChangeJudge::Change::Type::contentChanged
                                             : ChangeJudge::Change::Type::created},
                         context);
  if (!held) return bound;
  return ScopedPath::Bound::refused(guardRefusal(bound.path, *held));
}
