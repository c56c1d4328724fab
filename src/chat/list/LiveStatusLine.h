#pragma once

#include "chat/engine/ChatMessage.h"

#include <QString>
#include <QWidget>

class QLabel;
class QTimer;
class ShimmerText;
struct ChatRowContext;

// The line under a streaming reply that shows no live activity: what the agent is doing in a
// shimmering text ("正在思考…", the service's status, or the slow hint after 8 seconds in one
// phase) and how long the reply has been running, redrawn once a second.
class LiveStatusLine : public QWidget {
  Q_OBJECT

 public:
  static constexpr int slowHintMSecs = 8000;

  LiveStatusLine(const ChatMessage& message, const ChatRowContext& context,
                 QWidget* parent = nullptr);

  void setMessage(const ChatMessage& message);

  bool slowHint() const { return slowHint_; }
  // The slow hint's wait ended (its timer runs this).
  void slowHintElapsed();
  QString statusText() const;  // empty when no status is shown
  QString durationText() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refresh();

  ChatMessage message_;
  const ChatRowContext& context_;
  QString phaseKey_;
  bool slowHint_ = false;
  QTimer* secondTimer_;
  QTimer* slowTimer_;
  ShimmerText* shimmer_;
  QLabel* duration_;
};
