#pragma once

#include <QWidget>

class ComposerSkills;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;

// The skill picker sheet: a search field over the listed skills; a click applies the row's
// skill to the next turn. It shows what `ComposerSkills` holds and reports the user's input.
class SkillPickerView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int sheetWidth = 380;
  static constexpr int sheetHeight = 460;
  // Room between the list and the sheet's sides and bottom, as the header keeps.
  static constexpr int listMargin = 16;

  explicit SkillPickerView(ComposerSkills& skills, QWidget* parent = nullptr);

  QLineEdit* searchField() const { return search_; }
  QListWidget* list() const { return list_; }
  QLabel* emptyNote() const { return empty_; }
  QProgressBar* loadingIndicator() const { return loading_; }

 private:
  void refresh();

  ComposerSkills& skills_;
  QLineEdit* search_ = nullptr;
  QListWidget* list_ = nullptr;
  QLabel* empty_ = nullptr;
  QProgressBar* loading_ = nullptr;
};
