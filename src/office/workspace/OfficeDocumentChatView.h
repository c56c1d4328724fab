#pragma once

#include <QWidget>

class OfficeDocumentChat;
class QLabel;
class QToolButton;
class ThemeManager;

// The document chat's panel beside an editor: a header with "新对话" and "收起文档对话", the
// last failure of a new chat, and the chat's page.
class OfficeDocumentChatView : public QWidget {
  Q_OBJECT

 public:
  OfficeDocumentChatView(OfficeDocumentChat& chat, ThemeManager& theme, QWidget* parent = nullptr);

 private:
  void refresh();
  void applyTheme();

  OfficeDocumentChat& chat_;
  ThemeManager& theme_;
  QLabel* brand_ = nullptr;
  QToolButton* newChat_ = nullptr;
  QToolButton* close_ = nullptr;
  QLabel* failure_;
};
