#include "chat/composer/ComposerMentions.h"

#include "chat/composer/ComposerLookup.h"
#include "chat/composer/ComposerModel.h"
#include "chat/composer/ComposerSkills.h"
#include "chat/composer/PasteAwareTextView.h"

#include <algorithm>

ComposerMentions::ComposerMentions(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
  connect(&env_.skills, &ComposerSkills::slashChanged, this, &ComposerMentions::syncEditor);
  connect(&env_.composer, &ComposerModel::inputTextChanged, this,
          [this] { onInputText(env_.composer.inputText()); });
}

void ComposerMentions::onInputText(const QString& text) {
  const std::optional<QString> folder = env_.boundFolder ? env_.boundFolder() : std::nullopt;
  const std::optional<QString> query = ComposerLookup::fileMentionQuery(text);
  if (folder && !folder->isEmpty() && query) {
    active_ = true;
    selectedIndex_ = files_.isEmpty() ? 0 : std::clamp(selectedIndex_, 0, int(files_.size()) - 1);
    scanner_.scan(*folder, *query,
                  [this](const QList<MentionFileSuggestion>& found) { apply(found); });
    Q_EMIT changed();
  } else if (active_) {
    close();
  }
  env_.skills.updateSlashSkills(text);
  syncEditor();
}

void ComposerMentions::apply(const QList<MentionFileSuggestion>& files) {
  files_ = files;
  selectedIndex_ = files_.isEmpty() ? 0 : std::clamp(selectedIndex_, 0, int(files_.size()) - 1);
  syncEditor();
  Q_EMIT changed();
}

void ComposerMentions::close() {
  // A scan still running belongs to the closed list.
  scanner_.cancel();
  active_ = false;
  files_.clear();
  selectedIndex_ = 0;
  syncEditor();
  Q_EMIT changed();
}

void ComposerMentions::confirm(const QString& name, const QString& path) {
  QList<ComposerRules::MentionedFile>& mentioned = env_.composer.mentionedFiles;
  const bool known = std::any_of(mentioned.cbegin(), mentioned.cend(),
                                 [&](const auto& file) { return file.path == path; });
  if (!known) mentioned.append({name, path});
  close();
  env_.composer.setInputText(
      ComposerLookup::confirmFileMentionText(env_.composer.inputText(), name));
}

void ComposerMentions::removeMentioned(const QString& name, const QString& path) {
  env_.composer.mentionedFiles.removeIf([&](const auto& file) { return file.path == path; });
  env_.composer.setInputText(
      ComposerLookup::removeFileMentionText(env_.composer.inputText(), name));
  Q_EMIT changed();
}

void ComposerMentions::moveUp() {
  if (env_.skills.slashTakesKeys()) return env_.skills.slashMove(-1);
  if (selectedIndex_ > 0) {
    --selectedIndex_;
    Q_EMIT changed();
  }
}

void ComposerMentions::moveDown() {
  if (env_.skills.slashTakesKeys()) return env_.skills.slashMove(1);
  if (selectedIndex_ + 1 < files_.size()) {
    ++selectedIndex_;
    Q_EMIT changed();
  }
}

void ComposerMentions::confirmSelected() {
  if (env_.skills.slashTakesKeys()) return env_.skills.slashConfirm();
  if (selectedIndex_ >= 0 && selectedIndex_ < files_.size()) {
    const MentionFileSuggestion chosen = files_.at(selectedIndex_);
    confirm(chosen.name, chosen.path);
  }
}

void ComposerMentions::cancel() {
  if (env_.skills.slashTakesKeys()) return env_.skills.closeSlashList();
  close();
}

void ComposerMentions::attachEditor(PasteAwareTextView* editor) {
  editor_ = editor;
  PasteAwareTextView::Callbacks& callbacks = editor->callbacks();
  callbacks.onMentionMoveUp = [this] { moveUp(); };
  callbacks.onMentionMoveDown = [this] { moveDown(); };
  callbacks.onMentionConfirm = [this] { confirmSelected(); };
  callbacks.onMentionCancel = [this] { cancel(); };
  connect(editor, &QObject::destroyed, this, [this, editor] {
    if (editor_ == editor) editor_ = nullptr;
  });
  syncEditor();
}

void ComposerMentions::syncEditor() {
  if (editor_) editor_->setMentionActive(takesKeys() || env_.skills.slashTakesKeys());
}
