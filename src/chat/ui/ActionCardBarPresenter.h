#pragma once

#include "chat/engine/ActionCardData.h"
#include "core/Port.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class WebSocketChatService;

// The cloud PC's consent, as a card's "enable_cloud_pc" button gives it for the session.
class ActionCardConsent {
 public:
  virtual ~ActionCardConsent() = default;
  // The user allowed (true) the cloud PC for the session (none: the session to come).
  virtual void setCloudPCConsent(bool allowed, const std::optional<QString>& sessionId) = 0;
};

// No consent store: the button still sends its turn, and nothing is remembered.
class NoActionCardConsent : public ActionCardConsent {
 public:
  void setCloudPCConsent(bool, const std::optional<QString>&) override {}
};

// The action cards' neighbours, made with the feature services and bound by the chat panel's
// wiring.
struct ActionCardNeighbours {
  Port<ActionCardConsent, NoActionCardConsent> consent{"actionCards.consent"};
};

// What an action card shows and what its buttons do, without widgets: which face it has (the
// folded strip, the standard or the options layout), the countdown of its time to live, the
// state of each button, the expired notice and the re-propose in flight. It ticks once a
// second on the clock it is handed and says `changed` when anything shown is different, so the
// view updates its widgets in place. Main thread.
class ActionCardBarPresenter : public QObject {
  Q_OBJECT

 public:
  using ActionButton = ActionCardData::ActionButton;

  struct Environment {
    WebSocketChatService& engine;
    // Opens an http or https address in the desktop's browser.
    std::function<void(const QUrl&)> openURL;
    // A presenter given none has its own, unbound.
    std::shared_ptr<ActionCardNeighbours> neighbours;
    // A short warning for the user (toast).
    std::function<void(const QString&)> showWarning;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
  };

  enum class Face { strip, standard, options };

  // One button as the card shows it now.
  struct ButtonState {
    QString id;
    QString symbol;
    // The standard layout says "已打开" on an opened link; an option row keeps its label.
    QString label;
    bool primary = false;
    bool opened = false;
    bool enabled = false;

    bool operator==(const ButtonState&) const = default;
  };

  ActionCardBarPresenter(Environment environment, ActionCardData card,
                         std::function<void()> onDismiss, QObject* parent = nullptr);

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
  bool isOptionsLayout() const { return card_.layout == QLatin1String("options"); }
  Face face() const;
  // The seconds the countdown shows; none when the card has no time to live or ran out.
  std::optional<qint64> countdown() const;
  // The last 30 seconds read in orange.
  bool isCountdownUrgent() const;
  const QSet<QString>& openedIds() const { return openedIds_; }
  bool isReproposing() const { return reproposing_; }
  const std::optional<QString>& reproposeError() const { return reproposeError_; }
  // The user's own tick in the card; only then does a confirmation ask to be remembered.
  bool rememberChosen() const { return rememberChosen_; }
  void setRememberChosen(bool chosen);
  // The "remember" tick shows while a confirm button offers it and the card still runs.
  bool offersRemember() const;
  // Whether a button can be pressed now.
  bool isButtonEnabled(const ActionButton& button) const;
  // Every button of the card, in card order.
  QList<ButtonState> buttons() const;
  QString expiredText() const;
  QString stripText() const;
  QString reproposeLabel() const;

  // ---- Operations --------------------------------------------------------------------------
  void setCollapsed(bool collapsed);
  // Reads the clock; the ticker calls it every second.
  void tick();
  void setNow(const QDateTime& now);
  void perform(const ActionButton& button);
  // Closes the card and withdraws the confirmations it still holds open.
  void cancelConfirm(const QString& via);
  // Asks for a fresh confirmation card with the same parameters.
  void repropose();

 Q_SIGNALS:
  // Something the card shows is different.
  void changed();

 private:
  // Sends a reply as the shown session's turn; false when the engine did not take it.
  bool sendTurn(const QString& text);
  void startConfirm(const ActionButton& button);
  void log(const QString& message) const;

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
};
