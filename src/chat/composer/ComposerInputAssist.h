#pragma once

#include "api/InputAssistResult.h"

#include <QObject>
#include <QString>

#include <optional>

class AppState;
class ComposerModel;
class ServerlessAPIClient;
class WebSocketChatService;

// Input assist: the service completes or polishes what is typed. Its answer hands over a
// skill's parameter panel, shows the recognised and missing fields, or replaces the input
// with an undo pill that retires itself after a few seconds unless something newer happened.
// Main thread.
class ComposerInputAssist : public QObject {
  Q_OBJECT

 public:
  struct Environment {
    ServerlessAPIClient& client;
    AppState& state;
    WebSocketChatService& engine;
    ComposerModel& composer;
  };

  explicit ComposerInputAssist(Environment environment, QObject* parent = nullptr);

  bool loading() const { return loading_; }
  const std::optional<InputAssistResult>& result() const { return result_; }
  bool canRun() const;

  void run();
  void apply(const InputAssistResult& answer, const QString& earlier);
  // A text put back into the composer: replaces it, with an undo pill when it held text.
  void inject(const QString& text);
  void undo();
  void closeResult();
  // A missing field's chip: its label and "：" go to the end of the input.
  void applyField(const QString& label);

 Q_SIGNALS:
  void changed();

 private:
  void armRetirement(int generation, int delayMs);

  Environment env_;
  bool loading_ = false;
  std::optional<InputAssistResult> result_;
  quint64 identityGeneration_ = 0;
};
