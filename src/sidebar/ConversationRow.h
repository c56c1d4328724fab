#pragma once

#include "chat/sessions/Conversation.h"
#include "platform/Clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class ContainerService;
class ConversationService;
class ExpertService;
class HoverFade;
class KitConfirmSheet;
class KitMenu;
class QLineEdit;
class QMenu;
class QTimer;
class SpinnerView;
class ThemeManager;
class WebSocketChatService;

// One session of the sidebar's list: its title, a chip naming its project or expert, a
// spinner while its reply streams and how long ago it changed. A click opens it (selected()),
// a double click renames it in place, and the context menu renames, moves it into, between or
// out of projects, or deletes it after a confirmation.
class ConversationRow : public QWidget {
  Q_OBJECT

 public:
  struct Services {
    ConversationService& conversations;
    WebSocketChatService& chat;
    ContainerService& containers;
    ExpertService& experts;
    ThemeManager& theme;
    // The clock the relative time is read from and its next minute scheduled by.
    const Clock& clock = Clock::system();
  };

  ConversationRow(const Conversation& conversation, bool isSelected, Services services,
                  QWidget* parent = nullptr);

  const Conversation& conversation() const { return conversation_; }
  void setConversation(const Conversation& conversation);
  bool isSelected() const { return isSelected_; }
  void setSelected(bool selected);

  QString displayTitle() const;
  // The chip's symbol and text; empty without a project or expert.
  QString chipSymbol() const;
  QString chipText() const;
  bool isStreaming() const;
  QString relativeTimeText() const;
  // The relative time as last drawn.
  const QString& shownTime() const { return timeShown_; }
  // The title as drawn at the present width: cut at its end where the chip and the time leave
  // too little room, the whole title then in the tooltip.
  QString shownTitle() const;

  // Inline rename.
  bool isEditing() const { return isEditing_; }
  QLineEdit* renameField() const { return renameField_; }
  void beginRename();
  void commitRename();
  void cancelRename();

  // The context menu as it would open now (the caller owns it).
  KitMenu* makeContextMenu(QWidget* parent = nullptr);
  // Asks whether to delete over the window; "删除" deletes. Returns the open sheet.
  KitConfirmSheet* requestDelete();

  QSize sizeHint() const override;

 Q_SIGNALS:
  void selected();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshParts();
  QRectF chipRect() const;
  // Where the title is drawn, left of the chip or of the time `timeWidth` wide.
  QRectF titleBox(qreal timeWidth) const;

  Conversation conversation_;
  bool isSelected_;
  Services services_;
  HoverFade* hover_;
  QLineEdit* renameField_;
  SpinnerView* spinner_;
  // What the last paint measured, kept for the spinner's frames: the time text and its width,
  // and the title's natural width while the row streams.
  QString timeShown_;
  qreal timeWidth_ = 0;
  // When the time shown was worked out, and for which update: a streaming row repaints many
  // times a second, and the local clock's reading costs more than the rest of the paint.
  qint64 timeShownAtMSecs_ = 0;
  // Draws the time again when its next minute from the conversation's own time begins.
  QTimer* timeTick_;
  QDateTime timeShownFor_;
  qreal titleAdvance_ = 0;
  bool isEditing_ = false;
  QString editingTitle_;
  QPointer<KitConfirmSheet> deleteBox_;
};
