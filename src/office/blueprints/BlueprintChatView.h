#pragma once

#include "office/presentation/PPTChatMessage.h"

#include <QHash>
#include <QWidget>

#include <functional>

class BlueprintService;
class BubbleColumn;
class KitSymbolButton;
class PasteAwareTextView;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SettingsStore;
class SpinnerView;

// One row of the blueprint conversation: the user's messages as tinted bubbles on the right
// under their picture, the assistant's as plain text on the left under the product label, with
// a spinner while it streams; page code in a reply shows as a short status line.
class BlueprintMessageBubble : public QWidget {
  Q_OBJECT

 public:
  explicit BlueprintMessageBubble(const PPTChatMessage& message, QWidget* parent = nullptr);
  void setMessage(const PPTChatMessage& message);
  QString shownText() const;
  bool isSpinning() const;

 private:
  PPTChatMessage message_;
  QLabel* picture_ = nullptr;
  QLabel* text_ = nullptr;
  SpinnerView* spinner_ = nullptr;
};

// The blueprint chat column: the header (title, "新建", the history toggle kept under
// "bpHistoryVisible"), the conversation or the example topics, "生成蓝图" once the assistant has
// answered, and the composer with an optional picture. It keeps no conversation of its own.
class BlueprintChatView : public QWidget {
  Q_OBJECT

 public:
  struct Environment {
    SettingsStore& settings;
    // An open panel for one picture; the chosen file or empty.
    std::function<QString(QWidget* parent)> pickImageFile;
  };
  static const QStringList examples;
  static constexpr const char* historyKey = "bpHistoryVisible";

  BlueprintChatView(BlueprintService& service, Environment environment, QWidget* parent = nullptr);

  bool showHistory() const;
  void setShowHistory(bool shown);
  bool canSend() const;
  bool showsGenerateButton() const;
  QString inputText() const;
  void setInputText(const QString& text);
  void submitInput();
  void sendOrStop();
  void generate();
  void pickImage();
  void attachPastedImage(const QImage& image);
  void clearSelectedImage();
  QList<BlueprintMessageBubble*> bubbles() const;
  KitSymbolButton* sendButton() const { return sendButton_; }
  KitSymbolButton* newButton() const { return newButton_; }
  QWidget* generateButton() const { return generateRow_; }
  QWidget* attachmentChip() const { return chip_; }
  QLabel* attachmentName() const { return chipName_; }
  QWidget* emptyState() const { return empty_; }

 Q_SIGNALS:
  void showHistoryChanged(bool shown);

 private:
  void syncMessages();
  void refresh();

  BlueprintService& service_;
  Environment env_;
  QLabel* headerSymbol_;
  KitSymbolButton* newButton_;
  KitSymbolButton* historyButton_;
  QStackedWidget* body_;
  QWidget* empty_;
  QScrollArea* list_;
  QVBoxLayout* rows_;
  BubbleColumn* column_ = nullptr;
  QHash<QUuid, BlueprintMessageBubble*> bubbles_;
  QList<QUuid> order_;
  QWidget* generateRow_;
  KitSymbolButton* generateButton_;
  QWidget* chip_;
  QLabel* chipImage_;
  QLabel* chipName_;
  PasteAwareTextView* editor_;
  KitSymbolButton* imageButton_;
  KitSymbolButton* sendButton_;
};
