#pragma once

#include "features/dataanalysis/DAChatMessage.h"

#include <QHash>
#include <QWidget>

class ChatMarkdownView;
class DAChatViewModel;
class DAStepRow;
class KitSymbolButton;
class QLabel;
class QVBoxLayout;

// One message of the data-analysis chat. A question sits on the right in an accent tint; an
// answer shows the waiting line until its first step, its step rows (kept by step id, so a
// folded row stays folded while its step does), its text, and once final the two follow-ups:
// a cloud document and a presentation.
class DAChatBubble : public QWidget {
  Q_OBJECT

 public:
  DAChatBubble(const DAChatMessage& message, DAChatViewModel& model, QWidget* parent = nullptr);

  void setMessage(const DAChatMessage& message);
  const DAChatMessage& message() const { return message_; }

  QList<DAStepRow*> stepRows() const;
  bool waitingShown() const;
  ChatMarkdownView* answerView() const { return answer_; }
  KitSymbolButton* exportButton() const { return export_; }
  KitSymbolButton* presentationButton() const { return presentation_; }
  bool actionsShown() const;

  // The title of an exported answer: the last non-empty step summary.
  static std::optional<QString> exportTitle(const DAChatMessage& message);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void buildAssistant();
  void refresh();
  void renderAnswer();

  DAChatMessage message_;
  DAChatViewModel& model_;
  QLabel* userText_ = nullptr;
  QWidget* waiting_ = nullptr;
  QVBoxLayout* steps_ = nullptr;
  QHash<QUuid, DAStepRow*> rows_;
  QWidget* answerBox_ = nullptr;
  ChatMarkdownView* answer_ = nullptr;
  QWidget* actions_ = nullptr;
  KitSymbolButton* export_ = nullptr;
  KitSymbolButton* presentation_ = nullptr;
  QString renderedText_;
  bool renderedDark_ = false;
};
