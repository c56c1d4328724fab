#pragma once

#include "ui/KitSheet.h"

class QPlainTextEdit;
class ThemeManager;

// The about tab's "开源许可": the program's third-party notices (every package its pages bundle,
// its icon set and the libraries compiled in, each with its licence text), read-only and
// selectable, in a window of its own beside the settings.
class OpenSourceNoticesView : public KitSheet {
  Q_OBJECT

 public:
  OpenSourceNoticesView(ThemeManager& theme, QWidget* parent);

  // The notices the build put into the program's resources; empty when they are missing.
  static QString noticesText();

  QPlainTextEdit* textView() const { return text_; }

 private:
  QPlainTextEdit* text_;
};
