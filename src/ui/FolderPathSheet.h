#pragma once

#include "ui/KitSheet.h"

class KitButton;
class QPlainTextEdit;

// Where no file manager opens a folder: a sheet that says so and shows the folder's path, to
// select or copy ("复制"), so the user can open it some other way.
class FolderPathSheet : public KitSheet {
  Q_OBJECT

 public:
  FolderPathSheet(const QString& folder, const QString& reason, QWidget* parent = nullptr);

  // Opens `folder` in the file manager; where none does, this sheet opens over `from`'s window
  // (not once `from` is gone), or with no `from` over the app's active window at that time.
  static void openOrShow(const QString& folder, QWidget* from);
  // Shows `path` selected in the file manager, else opens its folder (revealInFileManager);
  // where nothing opens that either, the sheet shows the folder as openOrShow does.
  static void revealOrShow(const QString& path, QWidget* from);

  // The path as shown: selectable, broken anywhere to the sheet's width.
  QPlainTextEdit* pathText() const { return path_; }
  KitButton* copyButton() const { return copy_; }

 private:
  QPlainTextEdit* path_;
  KitButton* copy_;
};
