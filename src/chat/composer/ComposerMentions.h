#pragma once

#include "chat/composer/MentionFileScanner.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ComposerModel;
class ComposerSkills;
class PasteAwareTextView;
class PersonaDocMentionModel;
struct PersonaDocRef;

// The "@" list of a session bound to a folder: the query in the text, the scan of the folder's
// files, the highlighted row, and a confirmed file recorded as a mention of the next turn.
// Elsewhere "@" feeds the persona document popup, whose chosen document becomes a reference
// of the next turn. It also routes the editor's list keys: the "/" list first, then the
// persona popup, then the file list, each only while it shows entries, so Return on an empty
// list still sends. Main thread.
class ComposerMentions : public QObject {
  Q_OBJECT

 public:
  struct Environment {
    ComposerModel& composer;
    ComposerSkills& skills;
    // The current session's own bound folder, none without one.
    std::function<std::optional<QString>()> boundFolder;
    // The persona document popup's model; without one "@" outside a folder does nothing.
    PersonaDocMentionModel* persona = nullptr;
  };

  explicit ComposerMentions(Environment environment, QObject* parent = nullptr);

  bool active() const { return active_; }
  const QList<MentionFileSuggestion>& files() const { return files_; }
  int selectedIndex() const { return selectedIndex_; }
  bool takesKeys() const { return active_ && !files_.isEmpty(); }

  // Every new input text: the "@" list, then the "/" list.
  void onInputText(const QString& text);
  void close();
  void confirm(const QString& name, const QString& path);
  void removeMentioned(const QString& name, const QString& path);
  // A persona document chosen (a click on its row or Return): the typed "@" query leaves the
  // text, the document joins the next turn's references once, and the popup closes.
  // By value: setting the text rebuilds the popup's rows, whose click handler may own `ref`.
  void insertPersonaDoc(PersonaDocRef ref);
  // A reference chip's remove button.
  void removePersonaDoc(qint64 uploadId);
  PersonaDocMentionModel* persona() const { return env_.persona; }
  // Whether the shown session is bound to a web page the app cannot work on; the popup then
  // stays closed.
  void setPageUnsupported(std::function<bool()> unsupported);

  // The editor's list keys, routed to the list that shows entries.
  void moveUp();
  void moveDown();
  void confirmSelected();
  void cancel();
  // Installs the key routing into the editor and keeps its "a list takes the keys" flag true.
  void attachEditor(PasteAwareTextView* editor);

 Q_SIGNALS:
  void changed();

 private:
  void apply(const QList<MentionFileSuggestion>& files);
  void updatePersona(const QString& text, bool folderBound);
  bool personaTakesKeys() const;
  void syncEditor();

  Environment env_;
  MentionFileScanner scanner_;
  bool active_ = false;
  QList<MentionFileSuggestion> files_;
  int selectedIndex_ = 0;
  PasteAwareTextView* editor_ = nullptr;
  std::function<bool()> pageUnsupported_;
};
