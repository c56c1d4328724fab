#pragma once

#include <QPlainTextEdit>
#include <QWidget>

class BubbleColumn;
class KitButton;
class KitSymbolButton;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class ThemeManager;
class TravelMessageBubble;
class TravelService;
class TravelSessionListView;
class TravelSessionStore;
class TravelEmptyView;

// The travel page's input: three to eight lines, Return sends (Shift-Return breaks the line).
class TravelInputEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TravelInputEdit(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 Q_SIGNALS:
  void submitted();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// The travel chat page: a header with the new-plan button, the empty state or the messages, the
// last failure, and the input with its send/stop button; the history column at the trailing
// side. Everything it shows comes from the shared travel service; only the unsent input is its
// own. The list follows the bottom whenever a message is added or the last one grows.
class TravelChatView : public QWidget {
  Q_OBJECT

 public:
  TravelChatView(TravelService& service, TravelSessionStore& store, ThemeManager& theme,
                 QWidget* parent = nullptr);

  // The composer's text, trimmed of spaces and tabs, sent and cleared; nothing while loading.
  void sendInput();
  // The button's action: stop while a reply loads, else send.
  void sendOrStop();
  // A new, empty conversation and an empty input.
  void startNewPlan();

  TravelInputEdit* input() const { return input_; }
  KitSymbolButton* sendButton() const { return send_; }
  KitSymbolButton* newPlanButton() const { return newPlan_; }
  TravelSessionListView* history() const { return history_; }
  QList<TravelMessageBubble*> bubbles() const { return bubbles_; }
  bool showsEmptyState() const;
  // The error row's text while it shows, else empty.
  QString errorText() const;
  // Shown with the error of a reply that broke off, timed out or failed on its way.
  KitButton* retryButton() const { return retry_; }
  QScrollArea* messageScroll() const { return scroll_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void syncMessages();
  void syncState();

  TravelService& service_;
  ThemeManager& theme_;
  KitSymbolButton* newPlan_ = nullptr;
  QStackedLayout* content_ = nullptr;
  TravelEmptyView* empty_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  BubbleColumn* column_ = nullptr;
  qsizetype lastTextLength_ = -1;
  QList<TravelMessageBubble*> bubbles_;
  QWidget* errorRow_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  KitButton* retry_ = nullptr;
  TravelInputEdit* input_ = nullptr;
  KitSymbolButton* send_ = nullptr;
  TravelSessionListView* history_ = nullptr;
};
