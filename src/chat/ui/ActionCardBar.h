#pragma once

#include "chat/engine/ActionCardData.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class ThemeManager;
class WebSocketChatService;

// One action card the agent pushed into a session, above the composer: its title, message and
// buttons (open a link, send a prepared reply, allow the cloud PC, confirm, dismiss), a
// countdown while it has a time to live, and once that ran out an expired row from which a
// confirmation can be proposed again. It folds into a one-line strip. Main thread.
class ActionCardBar : public QWidget {
  Q_OBJECT

 public:
  using ActionButton = ActionCardData::ActionButton;

  struct Environment {
    WebSocketChatService& engine;
    ThemeManager& theme;
    // Opens an http or https address in the desktop's browser.
    std::function<void(const QUrl&)> openURL;
    // The user allowed (true) the cloud PC for the session (none: the session to come).
    std::function<void(bool allowed, const std::optional<QString>& sessionId)> setCloudPCConsent;
    // A short warning for the user (toast).
    std::function<void(const QString&)> showWarning;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
  };

  static constexpr int maxWidth = 460;

  ActionCardBar(Environment environment, ActionCardData card, std::function<void()> onDismiss,
                QWidget* parent = nullptr);

  // ---- Rules -------------------------------------------------------------------------------
  static const QStringList& knownActionKinds();
  static QString kindSymbol(const QString& kind);
  // Whole seconds left of the card's time to live (none without one); 0 once it ran out.
  static std::optional<qint64> secondsLeft(const ActionCardData& card, const QDateTime& now);
  // The non-empty handles of the card's "confirm" buttons, each once, in button order.
  static QStringList uniqueConfirmActions(const QList<ActionButton>& actions);
  // Only web addresses open from a card.
  static bool isOpenableURL(const QUrl& url);
  // The address as logs keep it: scheme and host only.
  static QString urlForLog(const QString& text);

  // ---- State -------------------------------------------------------------------------------
  const ActionCardData& card() const { return card_; }
  std::optional<qint64> secondsLeft() const { return secondsLeft(card_, now_); }
  bool isExpired() const { return secondsLeft() == 0; }
  bool isCollapsed() const { return collapsed_; }
  const QSet<QString>& openedIds() const { return openedIds_; }
  bool isReproposing() const { return reproposing_; }
  const std::optional<QString>& reproposeError() const { return reproposeError_; }
  // The user's own tick in the card; only then does a confirmation ask to be remembered.
  bool rememberChosen() const { return rememberChosen_; }
  void setRememberChosen(bool chosen);
  // Whether a button can be pressed now.
  bool isButtonEnabled(const ActionButton& button) const;

  // ---- Operations --------------------------------------------------------------------------
  void setCollapsed(bool collapsed);
  // The clock's tick (every second); tests set it.
  void setNow(const QDateTime& now);
  void perform(const ActionButton& button);
  // Closes the card and withdraws the confirmations it still holds open.
  void cancelConfirm(const QString& via);
  // Asks for a fresh confirmation card with the same parameters.
  void repropose();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  // Sends a reply as the shown session's turn; false when the engine did not take it.
  bool sendTurn(const QString& text);
  void startConfirm(const ActionButton& button);
  void log(const QString& message) const;
  QWidget* buildStandard();
  QWidget* buildOptions();
  QWidget* buildStrip();
  QWidget* buildExpiredRow();
  QWidget* buildCountdown();
  QWidget* buildHeaderButtons();
  QWidget* buildRememberToggle();
  QWidget* buildActionButton(const ActionButton& button);
  QWidget* buildOptionRow(const ActionButton& button, int number);

  Environment env_;
  ActionCardData card_;
  std::function<void()> onDismiss_;
  QSet<QString> openedIds_;
  bool collapsed_ = false;
  QDateTime now_;
  QTimer ticker_;
  bool reproposing_ = false;
  std::optional<QString> reproposeError_;
  bool rememberChosen_ = false;
  // What the last build showed, so a tick rebuilds only when the countdown or expiry changed.
  std::optional<qint64> shownSeconds_;
  QWidget* content_ = nullptr;
};

// The action card of the shown session, centred above the input at most 460 wide, or nothing.
// It follows the engine's pending cards and shown session; a card's dismissal removes the
// session's entry. Main thread.
class ActionCardBarHost : public QWidget {
  Q_OBJECT

 public:
  ActionCardBarHost(ActionCardBar::Environment environment, QWidget* parent = nullptr);

  ActionCardBar* bar() const { return bar_; }
  // Removes the session's card from the engine's pending cards.
  void dismissActionCard(const QString& sessionId);

 private:
  void refresh();

  ActionCardBar::Environment env_;
  ActionCardBar* bar_ = nullptr;
  QString shownSession_;
  QString shownFirstButtonId_;
};
