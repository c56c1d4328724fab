#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <functional>

class BubbleColumn;
class KitBox;
class QAbstractButton;
class SwissPPTService;
class FeatureConfigService;
class KitButton;
class KitSymbolButton;
class PPTMessageBubble;
class PPTService;
class PPTThemePickerStrip;
class QLabel;
class QProgressBar;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class ServerPPTService;
class ThemeManager;

// The presentation chat's input: Return asks `returnAction`, which sends when it can; when it
// did not, or with Shift held, the key breaks the line as usual.
class PPTChatInput : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit PPTChatInput(QWidget* parent = nullptr);

  std::function<bool()> returnAction;
  QSize sizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// The page on which the user works out a presentation with the assistant: header, the status
// regions of an interrupted local generation, a server deck task and its last error, the
// messages or the empty state with starter examples, the theme strip and the confirm button
// while planning, and the input bar. Everything shown is computed from the chat, the server
// task client and the deck generator at every change; the page keeps only its input and focus.
class PPTChatView : public QWidget {
  Q_OBJECT

 public:
  struct Environment {
    PPTService& chat;
    ServerPPTService& server;
    SwissPPTService& decks;
    FeatureConfigService& features;
    ThemeManager& theme;
  };
  static const QStringList& starterExamples();

  explicit PPTChatView(Environment env, QWidget* parent = nullptr);

  // The input's text with blanks and tabs trimmed is not empty and the chat is not busy.
  bool canSend() const;
  bool showsConfirmButton() const;
  QString inputPlaceholder() const;
  void send();
  void sendOrStop();
  void confirm();
  void useExample(const QString& example);

  PPTChatInput* input() const { return input_; }
  KitSymbolButton* sendButton() const { return send_; }
  KitSymbolButton* newChatButton() const { return newChat_; }
  KitSymbolButton* historyButton() const { return history_; }
  KitButton* confirmButton() const { return confirm_; }
  QWidget* resumeRegion() const { return resumeRegion_; }
  QWidget* cloudRegion() const { return cloudRegion_; }
  QString cloudStatusText() const;
  // The percent shown on the cloud row; empty while none is.
  QString cloudPercentText() const;
  KitSymbolButton* cloudStopButton() const { return stopCloud_; }
  QProgressBar* cloudProgress() const { return progress_; }
  QWidget* errorRegion() const { return errorRegion_; }
  QWidget* emptyState() const { return empty_; }
  QList<QAbstractButton*> exampleButtons() const { return examples_; }
  PPTThemePickerStrip* themeStrip() const { return strip_; }
  QList<PPTMessageBubble*> bubbles() const { return bubbles_; }
  QScrollArea* messageScroll() const { return scroll_; }
  bool showsEmptyState() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildResumeBanner();
  QWidget* buildCloudRegion();
  QWidget* buildErrorRegion();
  QWidget* buildEmptyState();
  QWidget* buildInputBar();
  void syncMessages();
  void sync();
  void restyle();
  void takePendingDraft();
  void refreshServerTasks();

  Environment env_;
  PPTChatInput* input_ = nullptr;
  KitSymbolButton* send_ = nullptr;
  KitSymbolButton* newChat_ = nullptr;
  KitSymbolButton* history_ = nullptr;
  KitButton* confirm_ = nullptr;
  QWidget* confirmRow_ = nullptr;
  QWidget* resumeRegion_ = nullptr;
  QLabel* resumeInfo_ = nullptr;
  QWidget* cloudRegion_ = nullptr;
  QLabel* cloudText_ = nullptr;
  QLabel* cloudPercent_ = nullptr;
  KitSymbolButton* stopCloud_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QWidget* errorRegion_ = nullptr;
  QLabel* errorText_ = nullptr;
  KitButton* retry_ = nullptr;
  QWidget* empty_ = nullptr;
  QList<QAbstractButton*> examples_;
  QWidget* stripRegion_ = nullptr;
  PPTThemePickerStrip* strip_ = nullptr;
  QStackedLayout* content_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  BubbleColumn* column_ = nullptr;
  qsizetype lastTextLength_ = -1;
  QList<PPTMessageBubble*> bubbles_;
  // Paints the page's fixed texts and symbols in the current theme.
  QList<std::function<void()>> painters_;
};
