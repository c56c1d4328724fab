#include "chat/ui/MessageRowSupport.h"
#include "core/Guarded.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

QString MessageRowSupport::freeformMetaLines(const QList<FreeformMeta::Provenance>& provenances) {
  QStringList lines{QStringLiteral("该结果未经数据部门核对，来自 AI 汇算，仅供参考。")};
  if (!provenances.isEmpty()) {
    const FreeformMeta::Provenance& first = provenances.constFirst();
    if (!first.caption.isEmpty()) lines.append(QStringLiteral("口径：") + first.caption);
    if (!first.timeRange.isEmpty()) lines.append(QStringLiteral("时间：") + first.timeRange);
    if (!first.filters.isEmpty()) lines.append(QStringLiteral("范围：") + first.filters);
    if (first.permEnforced) lines.append(QStringLiteral("已按你的数据权限过滤"));
  }
  return lines.join(u'\n');
}

CopyFeedback::CopyFeedback(Schedule schedule, QObject* parent)
    : QObject(parent), schedule_(std::move(schedule)) {
  if (!schedule_)
    schedule_ = [this](int msecs, std::function<void()> step) {
      QTimer::singleShot(msecs, this, std::move(step));
    };
}

void CopyFeedback::copy(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
  setCopied(true);
  schedule_(resetMSecs, guarded(this, [this] { setCopied(false); }));
}

void CopyFeedback::setCopied(bool copied) {
  if (copied_ == copied) return;
  copied_ = copied;
  Q_EMIT copiedChanged(copied_);
}
