#include "app/WriteFailureNotices.h"

#include <utility>

namespace {

constexpr qint64 oncePerMSecs = 60'000;

}  // namespace

WriteFailureNotices::WriteFailureNotices(std::function<void(const QString& notice)> show,
                                         std::function<qint64()> nowMSecs, QObject* parent)
    : QObject(parent), show_(std::move(show)), nowMSecs_(std::move(nowMSecs)) {}

QString WriteFailureNotices::text(Kind kind, const QString& folder, const QString& cause) {
  const QString what = kind == Kind::sessionCache ? QStringLiteral("会话记录无法缓存")
                                                  : QStringLiteral("设置无法保存");
  return what + u'：' + cause + u'（' + folder + u'）';
}

void WriteFailureNotices::report(Kind kind, const QString& folder, const QString& cause) {
  const qint64 now = nowMSecs_();
  const auto last = lastShown_.constFind(int(kind));
  if (last != lastShown_.cend() && now - *last < oncePerMSecs) return;
  lastShown_.insert(int(kind), now);
  show_(text(kind, folder, cause));
}
