#pragma once

#include <QPointer>
#include <QWidget>

class AutoExpenseService;
class BubbleColumn;
class ExpenseBillFormView;
class ExpenseBubble;
class ExpenseErrorBand;
class KitButton;
class KitSymbolButton;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

// The expense assistant's chat: the introduction with its example lines while the chat is
// empty, the messages, the error banner, the composer, and the bill form sheet while the
// service has a preview open. It keeps only the composer's text.
class ExpenseChatView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int minimumChatWidth = 280;

  explicit ExpenseChatView(AutoExpenseService& service, QWidget* parent = nullptr);

  static QStringList examples();
  void send();
  void clearConversation();
  // Whether the send button is on: the text holds more than spaces and tabs.
  bool canSend() const;

  QPlainTextEdit* composer() const { return input_; }
  KitSymbolButton* sendButton() const { return send_; }
  KitSymbolButton* clearButton() const { return clear_; }
  QList<KitSymbolButton*> exampleButtons() const { return exampleButtons_; }
  bool introShown() const;
  QList<ExpenseBubble*> bubbles() const;
  bool bannerShown() const;
  QString bannerText() const;
  // Shown in the banner while the failed request can be sent again.
  KitButton* retryButton() const;
  QScrollArea* scrollArea() const { return scroll_; }
  ExpenseBillFormView* sheet() const;

 private:
  QWidget* buildHeader();
  QWidget* buildIntro();
  QWidget* buildBanner();
  QWidget* buildComposer();
  void syncMessages();
  void syncBanner();
  void syncSheet();
  void fitComposer();
  void applyColours();

  AutoExpenseService& service_;
  QLabel* headerSymbol_ = nullptr;
  QLabel* title_ = nullptr;
  KitSymbolButton* clear_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  BubbleColumn* column_ = nullptr;
  QWidget* intro_ = nullptr;
  QLabel* introText_ = nullptr;
  QList<KitSymbolButton*> exampleButtons_;
  ExpenseErrorBand* banner_ = nullptr;
  QWidget* composerBox_ = nullptr;
  QPlainTextEdit* input_ = nullptr;
  KitSymbolButton* send_ = nullptr;
  QPointer<ExpenseBillFormView> sheet_;
  qsizetype shownCount_ = 0;
};
