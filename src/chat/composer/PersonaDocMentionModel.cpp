#include "chat/composer/PersonaDocMentionModel.h"

#include "chat/composer/ComposerLookup.h"
#include "chat/composer/PersonaDocumentSearch.h"
#include "core/Guarded.h"
#include "core/MainThreadCheck.h"

#include <QTimer>

#include <algorithm>

PersonaDocMentionModel::PersonaDocMentionModel(std::unique_ptr<PersonaDocumentSearch> search,
                                               DelayScheduler schedule, QObject* parent)
    : QObject(parent), search_(std::move(search)), schedule_(std::move(schedule)) {}

PersonaDocMentionModel::~PersonaDocMentionModel() = default;

std::optional<QString> PersonaDocMentionModel::mentionQuery(const QString& text) {
  return ComposerLookup::personaMentionQuery(text);
}

void PersonaDocMentionModel::update(const std::optional<QString>& query) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!query) return dismiss();
  const bool wasActive = active_;
  active_ = true;
  if (lastQuery_ == query) {
    if (!wasActive) Q_EMIT changed();
    return;
  }
  lastQuery_ = query;
  const quint64 generation = ++generation_;
  loading_ = true;
  Q_EMIT changed();
  const auto step = guarded(this, [this, generation, text = *query] { run(generation, text); });
  if (schedule_)
    schedule_(debounce, step);
  else
    QTimer::singleShot(debounce, this, step);
}

void PersonaDocMentionModel::run(quint64 generation, const QString& query) {
  if (generation != generation_ || !search_) return;
  // A newer query or a dismissal since the request went out voids its answer.
  search_->search(
      query, guarded(
                 this,
                 [generation](const PersonaDocMentionModel& model) {
                   return model.generation_ == generation;
                 },
                 [this, query](const PersonaDocSearchOutcome& outcome) { apply(outcome, query); }));
}

void PersonaDocMentionModel::dismiss() {
  VELTO_EXPECT_MAIN_THREAD();
  ++generation_;
  lastQuery_.reset();
  const bool wasOpen = active_ || loading_ || !candidates_.isEmpty() || message_;
  active_ = false;
  loading_ = false;
  candidates_.clear();
  message_.reset();
  selectedIndex_ = 0;
  if (wasOpen) Q_EMIT changed();
}

void PersonaDocMentionModel::moveSelectionUp() {
  if (selectedIndex_ < 1) return;
  --selectedIndex_;
  Q_EMIT changed();
}

void PersonaDocMentionModel::moveSelectionDown() {
  if (selectedIndex_ >= candidates_.size() - 1) return;
  ++selectedIndex_;
  Q_EMIT changed();
}

std::optional<PersonaDocRef> PersonaDocMentionModel::selectedCandidate() const {
  if (selectedIndex_ < 0 || selectedIndex_ >= candidates_.size()) return std::nullopt;
  return candidates_.at(selectedIndex_);
}

void PersonaDocMentionModel::apply(const PersonaDocSearchOutcome& outcome, const QString& query) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!active_ || lastQuery_ != query) return;
  loading_ = false;
  if (outcome.kind != PersonaDocSearchOutcome::Kind::found) {
    candidates_.clear();
    message_ = outcome.text;
  } else {
    candidates_ = outcome.documents;
    if (!candidates_.isEmpty())
      message_ =
          outcome.more ? std::optional(QStringLiteral("还有更多，继续输入缩小范围")) : std::nullopt;
    else if (!query.isEmpty())
      message_ = QStringLiteral("没有文件名包含「") + query + QStringLiteral("」的分身资料");
    else
      message_ = QStringLiteral("分身里还没有资料");
  }
  selectedIndex_ =
      candidates_.isEmpty() ? 0 : std::min(selectedIndex_, int(candidates_.size()) - 1);
  Q_EMIT changed();
}
