#pragma once

#include "office/blueprints/BlueprintRecords.h"

#include <QWidget>

class BlueprintService;
class BlueprintSessionStore;
class QStackedWidget;
class QVBoxLayout;

// One saved session: the purple bar, title and tint while it is the open one, the date (time
// today, "昨天", else "M月d日") and the page count; a click reopens it, the context menu deletes.
class BlueprintSessionRow : public QWidget {
  Q_OBJECT

 public:
  BlueprintSessionRow(BlueprintSessionSummary session, bool isActive, QWidget* parent = nullptr);
  static QString dateText(const QDateTime& createdAt, const QDateTime& now);
  QString detailText() const;
  const BlueprintSessionSummary& session() const { return session_; }

 Q_SIGNALS:
  void clicked();
  void deleteRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  BlueprintSessionSummary session_;
  bool isActive_;
  bool hovered_ = false;
};

// The history pane: "历史记录" over the saved sessions of the current tenant, newest first.
class BlueprintSessionListView : public QWidget {
  Q_OBJECT

 public:
  BlueprintSessionListView(BlueprintSessionStore& store, BlueprintService& service,
                           QWidget* parent = nullptr);
  QList<BlueprintSessionRow*> rows() const;
  bool showsEmptyState() const;

 private:
  void rebuild();

  BlueprintSessionStore& store_;
  BlueprintService& service_;
  QStackedWidget* body_;
  QWidget* empty_;
  QWidget* listContent_;
  QVBoxLayout* rows_;
  QList<BlueprintSessionRow*> rowList_;
};
