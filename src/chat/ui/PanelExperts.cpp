#include "chat/ui/PanelExperts.h"

#include <QRandomGenerator>
#include <QSet>

PanelExperts::PanelExperts(Shuffle shuffle, QObject* parent)
    : QObject(parent), shuffle_(std::move(shuffle)) {
  if (!shuffle_) {
    shuffle_ = [](QStringList& list) {
      for (qsizetype i = list.size() - 1; i > 0; --i)
        list.swapItemsAt(i, QRandomGenerator::global()->bounded(i + 1));
    };
  }
}

std::optional<PanelExpert> PanelExperts::find(const std::optional<QString>& expertId) const {
  if (!expertId || expertId->isEmpty()) return std::nullopt;
  for (const PanelExpert& expert : experts())
    if (expert.expertId == *expertId) return expert;
  return std::nullopt;
}

QStringList PanelExperts::sampledQuestions(const PanelExpert& expert,
                                           const std::optional<QString>& sessionId) {
  const QString key = sessionId.value_or(QStringLiteral("-")) + u'|' + expert.expertId;
  if (const auto found = samples_.constFind(key); found != samples_.cend()) return *found;
  const QStringList& source =
      expert.suggestedQuestionPool && !expert.suggestedQuestionPool->isEmpty()
          ? *expert.suggestedQuestionPool
          : expert.suggestedQuestions;
  QStringList distinct;
  QSet<QString> seen;
  for (const QString& question : source) {
    if (question.isEmpty() || seen.contains(question)) continue;
    seen.insert(question);
    distinct.append(question);
  }
  shuffle_(distinct);
  if (distinct.size() > sampleSize) distinct.resize(sampleSize);
  if (distinct.isEmpty()) return distinct;
  if (sampleOrder_.size() >= sampleMemory) samples_.remove(sampleOrder_.takeFirst());
  samples_.insert(key, distinct);
  sampleOrder_.append(key);
  return distinct;
}
