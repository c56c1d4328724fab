#pragma once

#include "chat/composer/ComposerChrome.h"

#include <QWidget>

#include <optional>

class QLabel;
class ThemeManager;

// The row in the input box naming the folder the session works in: a folder symbol, the
// project's name (or the folder's name), "·" and the full path shortened in the middle.
class ProjectFolderChip : public QWidget {
  Q_OBJECT

 public:
  explicit ProjectFolderChip(ThemeManager& theme, QWidget* parent = nullptr);

  // None hides the row.
  void setChip(const std::optional<ComposerChrome::FolderChip>& chip);
  QLabel* titleLabel() const { return title_; }
  QString path() const { return path_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void restyle();
  void elidePath();

  ThemeManager& theme_;
  QLabel* icon_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* dot_ = nullptr;
  QLabel* pathLabel_ = nullptr;
  QString path_;
  QString symbol_;
};
