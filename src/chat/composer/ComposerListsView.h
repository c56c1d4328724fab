#pragma once

#include "chat/composer/ComposerPopupFrame.h"

class ComposerMentions;
class ComposerSkills;
class QIcon;
class QLabel;
class QListWidget;

// The list above the input box: the "/" skills while a slash query is open, else the files of
// an "@" query, on the popup card. Rows are clicked or driven by the editor's keys; hidden when
// neither is open.
class ComposerListsView : public ComposerPopupFrame {
  Q_OBJECT

 public:
  static constexpr int iconSize = 16;
  static constexpr int rowInset = 4;
  static constexpr int singleRowHeight = 34;
  static constexpr int doubleRowHeight = 50;

  ComposerListsView(ComposerSkills& skills, ComposerMentions& mentions, QWidget* parent = nullptr);

  QLabel* title() const { return title_; }
  QListWidget* rows() const { return rows_; }
  QLabel* note() const { return note_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  void applyRowColours();
  QIcon icon(const QString& symbol) const;

  ComposerSkills& skills_;
  ComposerMentions& mentions_;
  QLabel* title_ = nullptr;
  QListWidget* rows_ = nullptr;
  QLabel* note_ = nullptr;
};
