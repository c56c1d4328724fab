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

// The "@" list of a session bound to a folder: the query in the text, the scan of the folder's
// files, the highlighted row, and a confirmed file recorded as a mention of the next turn. It
// also routes the editor's list keys: the "/" list first, then this list, each only while it
// shows entries, so Return on an empty list still sends. Main thread.
class ComposerMentions : public QObject {
  Q_OBJECT

 public:
  struct Environment {
    ComposerModel& composer;
    ComposerSkills& skills;
    // The current session's own bound folder, none without one.
    std::function<std::optional<QString>()> boundFolder;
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
  void syncEditor();

  Environment env_;
  MentionFileScanner scanner_;
  bool active_ = false;
  QList<MentionFileSuggestion> files_;
  int selectedIndex_ = 0;
  PasteAwareTextView* editor_ = nullptr;
};
