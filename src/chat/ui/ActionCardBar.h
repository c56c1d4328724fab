#pragma once

#include "chat/engine/ActionCardData.h"
#include "chat/ui/ActionCardBarPresenter.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class ThemeManager;
class WebSocketChatService;

class KitButton;
class KitRowButton;
class QCheckBox;
class QLabel;
class SymbolGlyph;

// One action card the agent pushed into a session, above the composer: its title, message and
// buttons, a countdown while it has a time to live, an expired row from which a confirmation
// can be proposed again, and a one-line strip it folds into. What it shows and what its
// buttons do live in its presenter; the view makes its widgets once for the card and updates
// them in place on every change and theme switch. Main thread.
class ActionCardBar : public QWidget {
  Q_OBJECT

 public:
  using ActionButton = ActionCardData::ActionButton;

  struct Environment {
    WebSocketChatService& engine;
    ThemeManager& theme;
    // Opens an http or https address in the desktop's browser.
    std::function<void(const QUrl&)> openURL;
    // A bar given none has its own, unbound.
    std::shared_ptr<ActionCardNeighbours> neighbours;
    // A short warning for the user (toast).
    std::function<void(const QString&)> showWarning;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
  };

  static constexpr int maxWidth = 460;

  ActionCardBar(Environment environment, ActionCardData card, std::function<void()> onDismiss,
                QWidget* parent = nullptr);

  ActionCardBarPresenter& presenter() const { return *presenter_; }
  const ActionCardData& card() const { return presenter_->card(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // One button of the card as the view holds it: a kit button (standard layout) or an option
  // row with its number, label and trailing symbol.
  struct ButtonView {
    KitButton* button = nullptr;
    KitRowButton* row = nullptr;
    QWidget* badge = nullptr;
    QLabel* label = nullptr;
    SymbolGlyph* symbol = nullptr;
  };

  QWidget* buildFace();
  QWidget* buildStrip();
  QWidget* buildExpiredRow();
  QLabel* buildCountdown();
  QWidget* buildHeaderButtons();
  void buildOptionRow(const ActionButton& button, int number, ButtonView& view);
  // Sets every widget's text, colour, state and visibility from the presenter and the theme.
  void refresh();

  Environment env_;
  ActionCardBarPresenter* presenter_;
  QWidget* face_ = nullptr;
  QWidget* strip_ = nullptr;
  SymbolGlyph* headGlyph_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  QList<QLabel*> countdowns_;
  QList<KitButton*> headerButtons_;
  QCheckBox* remember_ = nullptr;
  QWidget* actions_ = nullptr;
  QList<ButtonView> buttons_;
  QWidget* expiredRow_ = nullptr;
  SymbolGlyph* expiredGlyph_ = nullptr;
  QLabel* expiredText_ = nullptr;
  KitButton* repropose_ = nullptr;
  SymbolGlyph* stripGlyph_ = nullptr;
  QLabel* stripText_ = nullptr;
  SymbolGlyph* stripChevron_ = nullptr;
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
