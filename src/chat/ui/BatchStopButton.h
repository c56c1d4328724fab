#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
struct ChatRowContext;

// "停止这批" at the end of a live activity track whose running step is a folder batch. A press
// asks the service to stop the batch of the session that holds the message (not whichever
// session is shown now), shows "正在停…" while the request runs and then the service's answer
// in its place, for good.
class BatchStopButton : public QWidget {
  Q_OBJECT

 public:
  enum class Phase { idle, stopping, done };

  BatchStopButton(std::optional<QString> sessionId, const ChatRowContext& context,
                  QWidget* parent = nullptr);

  void stop();
  Phase phase() const { return phase_; }
  const QString& message() const { return message_; }

 private:
  void finish(const QString& message);
  void rebuild();

  std::optional<QString> sessionId_;
  const ChatRowContext& context_;
  Phase phase_ = Phase::idle;
  QString message_;
  QHBoxLayout* layout_;
  QWidget* content_ = nullptr;
};
