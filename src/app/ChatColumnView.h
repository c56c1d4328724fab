#pragma once

#include <QWidget>

class ChatComposerView;
class ComposerModel;
class QVBoxLayout;
class ThemeManager;

// The main window's chat column: the message list (a placeholder until that view lands) above
// the composer. The composer's state is the app's ComposerModel, so rebuilding the column
// loses nothing.
class ChatColumnView : public QWidget {
  Q_OBJECT

 public:
  ChatColumnView(ComposerModel& composer, ThemeManager& theme, QWidget* parent = nullptr);

  ChatComposerView* composer() const { return composer_; }
  // The "/" and "@" lists, placed just above the input box.
  void setComposerLists(QWidget* lists);
  // The skill, model and input-assist buttons, under the input box.
  void setComposerTools(QWidget* tools);

 private:
  ChatComposerView* composer_;
  QVBoxLayout* foot_ = nullptr;
};
