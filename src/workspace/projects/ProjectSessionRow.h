#pragma once

#include "chat/sessions/Conversation.h"
#include "platform/Clock.h"

#include <QColor>
#include <QDateTime>
#include <QWidget>

#include <functional>

class QLineEdit;
class KitMenu;
class QTimer;
class QVariantAnimation;
class HoverFade;
class ThemeManager;

// One session of a session list: its title, its last update as a short relative time or a
// breathing "运行中" badge, a hover tint, a click that opens it, inline renaming and a menu with
// rename, take out of the project and delete (each only when its action is given).
class ProjectSessionRow : public QWidget {
  Q_OBJECT

 public:
  struct Services {
    ThemeManager& theme;
    // The clock the relative time is read from and its next minute scheduled by.
    const Clock& clock = Clock::system();
  };
  struct Actions {
    std::function<void()> onSelect;
    std::function<void()> onDetach;
    std::function<void()> onDelete;
    std::function<void(const QString& title)> onRename;
  };

  ProjectSessionRow(Services services, Conversation conversation, QColor amber, QColor brand,
                    Actions actions, QWidget* parent = nullptr);

  void setConversation(const Conversation& conversation);
  void setRunning(bool running);
  void setSelected(bool selected);
  void setShowDivider(bool show);

  const Conversation& conversation() const { return conversation_; }
  static QString displayTitle(const Conversation& conversation);
  // "刚刚", "N分钟前", "HH:mm" today, "昨天", the short weekday within a week, else "M/d".
  static QString relativeTime(const QDateTime& updatedAt, const QDateTime& now);
  // The relative time as last drawn (empty while the badge shows instead).
  const QString& shownTime() const { return timeShown_; }
  // The title as drawn at the present width: the time or the badge keep their room and the
  // title is cut at its end, the whole title then in the tooltip.
  QString shownTitle() const;

  bool isEditing() const { return isEditing_; }
  bool isHovering() const;
  // How far the hover highlight has faded in: 0 to 1 over 0.15 s, easing out.
  qreal hoverProgress() const;
  QLineEdit* titleField() const { return field_; }
  // The context menu's items for the actions given (tests read its texts).
  KitMenu* makeMenu();
  void beginRename();
  void commitRename();
  void cancelRename();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Where the title ends on the right, left of the badge or of the time `timeText`.
  qreal titleRight(const QString& timeText) const;
  void refreshToolTip();
  ThemeManager& theme_;
  const Clock& clock_;
  Conversation conversation_;
  QColor amber_;
  QColor brand_;
  Actions actions_;
  bool running_ = false;
  bool selected_ = false;
  bool showDivider_ = false;
  HoverFade* hover_;
  bool isEditing_ = false;
  QLineEdit* field_;
  QVariantAnimation* pulse_;
  QString timeShown_;
  // Draws the time again when its next minute from the conversation's own time begins.
  QTimer* timeTick_;
};
