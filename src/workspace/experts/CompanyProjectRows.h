#pragma once

#include "workspace/experts/CompanyProjectsService.h"

#include <QWidget>

#include <functional>
#include <optional>

class HoverFade;
class QPushButton;
class ThemeManager;

// A count badge's text: the number up to 99, "99+" above.
QString cappedCount(qint64 count);

// The projects centre's rows of the company half. Each row is a full-width hit area with a hover
// tint; a click runs `onOpen`.
class CompanyRowBase : public QWidget {
  Q_OBJECT

 public:
  CompanyRowBase(ThemeManager& theme, bool isActive, std::function<void()> onOpen,
                 QWidget* parent = nullptr);
  bool isActive() const { return isActive_; }
  QSize sizeHint() const override { return {236, 36}; }

 protected:
  void paintBackground(QPainter& painter);
  // Draws a red capsule badge right-aligned ending at `right`; returns its left edge.
  qreal paintBadge(QPainter& painter, const QString& text, qreal right);
  void mouseReleaseEvent(QMouseEvent* event) override;

  ThemeManager& theme_;
  bool isActive_;
  std::function<void()> onOpen_;
  HoverFade* hover_;
};

class CompanyProjectRow : public CompanyRowBase {
  Q_OBJECT

 public:
  CompanyProjectRow(ThemeManager& theme, CompanyProject project, bool isActive,
                    std::function<void()> onOpen, QWidget* parent = nullptr);
  const CompanyProject& project() const { return project_; }
  QString statusLabel() const;
  // None without unread mentions.
  std::optional<QString> badgeText() const;
  QString badgeToolTip() const;
  bool showsLock() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CompanyProject project_;
};

class MyTodosRow : public CompanyRowBase {
  Q_OBJECT

 public:
  MyTodosRow(ThemeManager& theme, std::optional<qint64> overdue, bool isActive,
             std::function<void()> onOpen, QWidget* parent = nullptr);
  std::optional<QString> badgeText() const;
  QString badgeToolTip() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<qint64> overdue_;
};

class CompanyProjectsUnavailableRow : public QWidget {
  Q_OBJECT

 public:
  CompanyProjectsUnavailableRow(ThemeManager& theme, const QString& why, bool loading,
                                std::function<void()> onRetry, QWidget* parent = nullptr);
  QPushButton* retryButton() const { return retry_; }
  QSize sizeHint() const override { return {236, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
  QPushButton* retry_;
};
