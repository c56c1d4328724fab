#pragma once

#include "office/centre/CentreKit.h"
#include "office/presentation/MergedPPTRow.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class FeatureConfigService;
class PPTService;
class PPTSessionStore;
class QLabel;
class QMenu;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class ServerPPTService;
class ThemeManager;

// What the history pane and its rows work with.
struct PPTHistoryEnvironment {
  PPTSessionStore& store;
  PPTService& chat;
  ServerPPTService& server;
  FeatureConfigService& features;
  ThemeManager& theme;
};

// One presentation of the history: the accent bar and tint of the open session, the title, the
// date, the slide count and, with server generation, the task's state. A click reopens it; the
// context menu uploads a deck kept only here and deletes the row after the user confirms.
class PPTSessionRow : public CentreHoverButton {
  Q_OBJECT

 public:
  using Environment = PPTHistoryEnvironment;
  PPTSessionRow(Environment env, const MergedPPTRow& row, bool showCloudBadges, bool isActive,
                QWidget* parent = nullptr);

  const MergedPPTRow& row() const { return row_; }
  bool isActive() const { return active_; }
  bool isUploading() const { return uploading_; }
  QString titleText() const;
  QString dateLabel() const;
  QString slideLabel() const;
  QString statusLabel() const;
  QString statusToolTip() const;
  // Whether the upload entry is offered: server generation on and a deck kept only here.
  bool offersUpload() const;

  // "HH:mm" today, "昨天" yesterday, else "M月d日", in the computer's calendar and time zone.
  static QString dateText(const QDateTime& date, const QDateTime& now);

  void open();
  void uploadToCloud();
  // Asks first: the row's local deck and its cloud task go for good.
  void requestDelete();
  void deleteNow();
  // The context menu's entries, in order.
  void fillMenu(QMenu& menu);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void restyle();

  Environment env_;
  MergedPPTRow row_;
  bool showCloudBadges_ = false;
  bool active_ = false;
  bool uploading_ = false;
  QLabel* title_ = nullptr;
  QLabel* date_ = nullptr;
  QLabel* dot_ = nullptr;
  QLabel* slides_ = nullptr;
  QLabel* status_ = nullptr;
};

// The presentation history pane: the merged local sessions and server deck tasks, newest first,
// the open one highlighted; "历史记录" with a close button above, an empty state without rows.
class PPTSessionListView : public QWidget {
  Q_OBJECT

 public:
  using Environment = PPTHistoryEnvironment;
  explicit PPTSessionListView(Environment env, QWidget* parent = nullptr);

  QList<PPTSessionRow*> rows() const { return rows_; }
  bool showsEmptyState() const;
  QAbstractButton* closeButton() const { return close_; }
  // Server generation for the tenant, from its stored configuration.
  bool serverGenerationOn() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  void restyle();

  Environment env_;
  QAbstractButton* close_ = nullptr;
  QWidget* empty_ = nullptr;
  QStackedLayout* stack_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  QList<PPTSessionRow*> rows_;
  QList<std::function<void()>> painters_;
};
