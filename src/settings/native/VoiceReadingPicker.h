#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

class QLabel;
class QVBoxLayout;
class SettingsStore;
class ThemeManager;
class VoiceService;

// The voice in which replies are read aloud: a closed header with the chosen voice's name that
// opens a list of the catalogue's voices. Resting the pointer on a voice plays a sample after a
// short delay; a click chooses it and plays the sample at once. Stores nothing of its own: the
// choice is the voice service's "voice.speaker" setting.
class VoiceReadingPicker : public QWidget {
  Q_OBJECT

 public:
  struct Environment {
    VoiceService& voice;
    SettingsStore& defaults;
    ThemeManager& theme;
  };
  static constexpr std::chrono::milliseconds hoverDelay{220};
  static inline const QString sampleText = QStringLiteral("你好，我是你的语音助手。");

  explicit VoiceReadingPicker(Environment environment, QWidget* parent = nullptr);
  ~VoiceReadingPicker() override;

  // The name of the voice `selected` names; "默认音色" when the catalogue has no such voice.
  static QString currentLabel(const QString& selected);

  QString selectedVoice() const;
  bool isExpanded() const { return expanded_; }
  std::optional<QString> previewingId() const { return previewingId_; }

  void toggleExpanded();
  void scheduleHoverPreview(const QString& voiceId);
  void cancelHoverPreview();
  void choose(const QString& voiceId);
  void startPreview(const QString& voiceId);
  void stopPreview();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void render();

  Environment env_;
  bool expanded_ = false;
  std::optional<QString> previewingId_;
  QTimer hover_;
  QString hoverId_;
  QWidget* header_ = nullptr;
  QLabel* headerLabel_ = nullptr;
  QLabel* chevron_ = nullptr;
  QWidget* list_ = nullptr;
  QList<std::function<void()>> renderers_;
};
