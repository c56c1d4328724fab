#include "chat/composer/ComposerMentions.h"

#include "chat/composer/ComposerLookup.h"
#include "chat/composer/ComposerModel.h"
#include "chat/composer/ComposerSkills.h"
#include "chat/composer/PasteAwareTextView.h"
#include "chat/composer/PersonaDocMentionModel.h"

#include <algorithm>

ComposerMentions::ComposerMentions(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
  connect(&env_.skills, &ComposerSkills::slashChanged, this, &ComposerMentions::syncEditor);
  connect(&env_.composer, &ComposerModel::inputTextChanged, this,
          [this] { onInputText(env_.composer.inputText()); });
  connect(&env_.composer, &ComposerModel::sessionSwitched, this, [this] {
    if (active_) close();
    if (env_.persona) env_.persona->dismiss();
    Q_EMIT changed();
  });
  connect(&env_.composer, &ComposerModel::turnDispatched, this, [this] {
    if (env_.persona) env_.persona->dismiss();
    Q_EMIT changed();
  });
  if (env_.persona)
    connect(env_.persona, &PersonaDocMentionModel::changed, this, &ComposerMentions::syncEditor);
}

void ComposerMentions::onInputText(const QString& text) {
  // A chip stands for its "@name" in the text: once the user deletes that text, the file is no
  // longer mentioned.
  const qsizetype mentionedBefore = env_.composer.mentionedFiles.size();
  env_.composer.mentionedFiles.removeIf(
      [&](const auto& file) { return !text.contains(QLatin1Char('@') + file.name); });
  const bool chipsDropped = env_.composer.mentionedFiles.size() != mentionedBefore;
  const std::optional<QString> folder = env_.boundFolder ? env_.boundFolder() : std::nullopt;
  const std::optional<QString> query = ComposerLookup::fileMentionQuery(text);
  const bool folderBound = folder && !folder->isEmpty();
  if (folderBound && query) {
    active_ = true;
    selectedIndex_ = files_.isEmpty() ? 0 : std::clamp(selectedIndex_, 0, int(files_.size()) - 1);
    scanner_.scan(*folder, *query,
                  [this](const QList<MentionFileSuggestion>& found) { apply(found); });
    Q_EMIT changed();
  } else if (active_) {
    close();
  }
  env_.skills.updateSlashSkills(text);
  updatePersona(text, folderBound);
  syncEditor();
  if (chipsDropped) Q_EMIT changed();
}

void ComposerMentions::updatePersona(const QString& text, bool folderBound) {
  PersonaDocMentionModel* persona = env_.persona;
  if (!persona) return;
  // "@" belongs to the folder's files there, and the slash list holds the keys.
  if (folderBound || env_.skills.slashActive() || (pageUnsupported_ && pageUnsupported_())) {
    if (persona->active()) persona->dismiss();
    return;
  }
  persona->update(PersonaDocMentionModel::mentionQuery(text));
}

void ComposerMentions::setPageUnsupported(std::function<bool()> unsupported) {
  pageUnsupported_ = std::move(unsupported);
}

void ComposerMentions::insertPersonaDoc(PersonaDocRef ref) {
  env_.composer.setInputText(ComposerLookup::insertPersonaDocText(env_.composer.inputText()));
  QList<PersonaDocRef>& refs = env_.composer.personaDocRefs;
  const bool known = std::any_of(refs.cbegin(), refs.cend(), [&](const PersonaDocRef& held) {
    return held.uploadId == ref.uploadId;
  });
  if (!known) refs.append(std::move(ref));
  if (env_.persona) env_.persona->dismiss();
  Q_EMIT changed();
}

void ComposerMentions::removePersonaDoc(qint64 uploadId) {
  env_.composer.personaDocRefs.removeIf(
      [&](const PersonaDocRef& ref) { return ref.uploadId == uploadId; });
  Q_EMIT changed();
}

bool ComposerMentions::personaTakesKeys() const {
  return env_.persona && env_.persona->active();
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
  if (personaTakesKeys()) return env_.persona->moveSelectionUp();
  if (selectedIndex_ > 0) {
    --selectedIndex_;
    Q_EMIT changed();
  }
}

void ComposerMentions::moveDown() {
  if (env_.skills.slashTakesKeys()) return env_.skills.slashMove(1);
  if (personaTakesKeys()) return env_.persona->moveSelectionDown();
  if (selectedIndex_ + 1 < files_.size()) {
    ++selectedIndex_;
    Q_EMIT changed();
  }
}

void ComposerMentions::confirmSelected() {
  if (env_.skills.slashTakesKeys()) return env_.skills.slashConfirm();
  if (personaTakesKeys()) {
    if (const std::optional<PersonaDocRef> chosen = env_.persona->selectedCandidate())
      insertPersonaDoc(*chosen);
    return;
  }
  if (selectedIndex_ >= 0 && selectedIndex_ < files_.size()) {
    const MentionFileSuggestion chosen = files_.at(selectedIndex_);
    confirm(chosen.name, chosen.path);
  }
}

void ComposerMentions::cancel() {
  if (env_.skills.slashTakesKeys()) return env_.skills.closeSlashList();
  if (personaTakesKeys()) return env_.persona->dismiss();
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
  // The persona popup takes the keys only while it shows documents: a Return while it is
  // still loading sends the message as typed.
  const bool persona = env_.persona && env_.persona->hasCandidates();
  if (editor_) editor_->setMentionActive(takesKeys() || persona || env_.skills.slashTakesKeys());
}
