#pragma once

#include <QDateTime>
#include <QWidget>

#include <optional>

class BrowserBridgeService;
class QLabel;
class QTimer;
class ThemeManager;
struct BrowserBridgeBinding;

// The one-line strip above the chat input that says what the browser bridge means for the
// session in front of the user and offers the one action that fits: take the browser into
// this session when the agent asked for it, take it over from another session, release it, or
// decline. It keeps no state of its own: each change of the bridge's published members, the
// session or the theme redraws it; it acts only through the bridge's bind, unbind and
// clearTakeoverHint.
class BrowserBridgeBar : public QWidget {
  Q_OBJECT

 public:
  enum class Form { hidden, boundHere, boundElsewhere, request };

  BrowserBridgeBar(BrowserBridgeService& bridge, ThemeManager& theme, QWidget* parent = nullptr);

  // The session shown in the composer (none while no session is open).
  void setCurrentSessionID(const std::optional<QString>& sessionID);

  Form form() const { return form_; }
  // The form's text, as shown.
  QString text() const;

  // "不到 1 分" below one minute, else the whole minutes left followed by " 分".
  static QString remainingText(const QDateTime& expiresAt, const QDateTime& now);
  // "尚未与扩展握手", or "本次可用动作：" and the actions joined by "、".
  static QString actionsSummary(const QStringList& effectiveActions);
  static Form formFor(const std::optional<BrowserBridgeBinding>& binding, bool extensionConnected,
                      const std::optional<QString>& currentSessionID,
                      const std::optional<QString>& takeoverHintSessionID);

  // The actions of the buttons.
  void takeOver();
  void release();
  void dismiss();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  QColor tint() const;

  BrowserBridgeService& bridge_;
  ThemeManager& theme_;
  std::optional<QString> currentSessionID_;
  Form form_ = Form::hidden;
  QWidget* capsule_ = nullptr;
  QLabel* icon_ = nullptr;
  QLabel* label_ = nullptr;
  QWidget* takeOverButton_ = nullptr;
  QWidget* acceptButton_ = nullptr;
  QWidget* releaseButton_ = nullptr;
  QWidget* dismissButton_ = nullptr;
  QTimer* clock_ = nullptr;
};
