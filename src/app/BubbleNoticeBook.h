#pragma once

#include <QList>
#include <QObject>
#include <QString>

class AppState;
enum class BubbleColor;

// The app state's notices (`AppState::bubblePosted`) not yet put away, kept as long as the app
// state: the main window that shows them in its strip is deleted when closed (with a tray the
// app runs on behind its icon, and the next opening makes a new window), and a notice left
// unread there, or said while no window was open, is still the user's to read. A notice already
// kept is not kept twice; the newest `maxNotices` are kept. The keyring's notice has a card of
// its own (KeyringNoticeCard), so its bubble adds none.
class BubbleNoticeBook : public QObject {
  Q_OBJECT

 public:
  static constexpr int maxNotices = 3;

  struct Notice {
    // As the strip's one line says it.
    QString line;
    BubbleColor color;
  };

  // The book of `state`, made the first time it is asked for (it then also keeps the notice
  // whose bubble still shows).
  static BubbleNoticeBook& of(AppState& state);

  // Oldest first.
  const QList<Notice>& notices() const { return notices_; }
  void putAway(const QString& line);

 signals:
  void added(const BubbleNoticeBook::Notice& notice);
  void removed(const QString& line);

 private:
  explicit BubbleNoticeBook(AppState& state);
  void keep(const QString& message, BubbleColor color);

  QList<Notice> notices_;
};
