#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>

class KitSymbolButton;
class QLabel;
class SpinnerView;
class ThemeManager;
class VoiceModeController;

// The five-bar level meter: live bars follow the microphone level, still bars keep their shape.
class VoiceLevelMeter : public QWidget {
  Q_OBJECT

 public:
  VoiceLevelMeter(bool live, QWidget* parent = nullptr);
  void setLevel(float level);
  void setColor(const QColor& color);
  QSize sizeHint() const override { return {23, 22}; }
  // The heights the bars are drawn at, left to right.
  QList<double> barHeights() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool live_;
  float level_ = 0;
  QColor color_;
};

// The voice bar in place of the composer's text input while voice mode is on: the exit
// button, the controls of the current state (microphone, listening, transcribing or reading
// aloud) and, while a reply is read aloud, the stop button. It draws from the voice-mode
// controller alone. While it is shown it hands dictated turns to `sendTranscript` and listens
// to the space key for push-to-talk.
class VoiceBarView : public QWidget {
  Q_OBJECT

 public:
  enum class Controls { microphone, listening, transcribing, readingAloud };

  VoiceBarView(VoiceModeController& voice, ThemeManager& theme,
               std::function<void(const QString&)> sendTranscript, QWidget* parent = nullptr);
  ~VoiceBarView() override;

  Controls shownControls() const;
  KitSymbolButton* exitButton() const { return exit_; }
  KitSymbolButton* stopButton() const { return stop_; }
  QAbstractButton* micButton() const { return mic_; }
  QAbstractButton* listeningButton() const { return listening_; }
  QLabel* transcriptLabel() const { return listeningText_; }
  VoiceLevelMeter* liveMeter() const { return liveMeter_; }
  VoiceLevelMeter* stillMeter() const { return stillMeter_; }
  bool isListeningToSpaceKey() const { return monitoring_; }

  // The last words of `text` that fit two lines of `width` in `font`, cut at the head.
  static QString headElided(const QString& text, const QFont& font, int width);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void sync();
  void syncColors();
  void installSpaceKeyMonitor();
  void removeSpaceKeyMonitor();

  VoiceModeController& voice_;
  ThemeManager& theme_;
  std::function<void(const QString&)> sendTranscript_;
  bool monitoring_ = false;

  KitSymbolButton* exit_;
  KitSymbolButton* stop_;
  QAbstractButton* mic_;
  QAbstractButton* listening_;
  QLabel* listeningText_;
  VoiceLevelMeter* liveMeter_;
  QWidget* transcribing_;
  QLabel* transcribingText_;
  QWidget* reading_;
  VoiceLevelMeter* stillMeter_;
};
