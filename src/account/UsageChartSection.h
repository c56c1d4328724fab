#pragma once

#include "account/UsageInk.h"
#include "state/UsageDayRecord.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class DayDetailCard;
class QAbstractAnimation;
class QScrollArea;
class ThemeManager;
class UsageBarChart;
class UsageLabel;
class UsagePanel;

// A titled bar chart of one daily figure over the chosen range, with the range total in its
// header. Clicking the chart picks the nearest day and opens its detail card under it; the
// sections of a page share which one has a card open, so at most one is open.
class UsageChartSection : public QWidget {
  Q_OBJECT

 public:
  using ValueOf = std::function<qint64(const UsageDayRecord&)>;
  using Formatter = std::function<QString(qint64)>;
  // Writes the page's shared "section with an open card".
  using ExpandedTitleSetter = std::function<void(const std::optional<QString>&)>;

  // The card fades and slides in (and out) over cardAnimationMSecs; the page scrolls it into
  // view once its entry has ended.
  static constexpr int cardAnimationMSecs = 180;
  // The total fades out as a day is picked and back in as the pick goes, over the same time.
  QAbstractAnimation* totalFade() const { return totalFade_; }
  // The total's opacity now: 1 while it stands, 0 while hidden.
  qreal totalOpacity() const;
  static constexpr int scrollDelayMSecs = 220;

  UsageChartSection(ThemeManager& theme, const QString& title, const QString& icon, UsageInk color,
                    ValueOf valueOf, Formatter formatter, ExpandedTitleSetter setExpandedTitle,
                    QScrollArea* scrollProxy, QWidget* parent = nullptr);

  QString title() const { return title_; }
  void setRecords(const QList<UsageDayRecord>& records);
  // The page's shared value changed: a section other than the named one drops its pick.
  void expandedSectionTitleChanged(const std::optional<QString>& title);

  // Picks the record at `index` or, when it is the picked day, clears the pick.
  void handleChartTap(qsizetype index);
  // Scrolls the page so that the open card's bottom meets the bottom of the visible area.
  void scrollToDetail();

  const std::optional<UsageDayRecord>& selectedRecord() const { return selected_; }
  bool showsEmptyState() const;
  // "合计 …", or empty while a day is picked.
  QString totalText() const;
  qint64 total() const;
  UsageBarChart* chart() const { return chart_; }
  // The open detail card, or null.
  DayDetailCard* detailCard() const;

 private:
  void fadeTotal(bool showing);
  void setSelected(const std::optional<UsageDayRecord>& record);
  void applyState();
  // Fades and slides the card in, or out and then hides it.
  void animateCard(bool entering);

  QString title_;
  ValueOf valueOf_;
  Formatter formatter_;
  ExpandedTitleSetter setExpandedTitle_;
  QPointer<QScrollArea> scrollProxy_;
  QList<UsageDayRecord> records_;
  std::optional<UsageDayRecord> selected_;
  UsageLabel* total_;
  UsagePanel* emptyState_;
  UsagePanel* chartPanel_;
  UsageBarChart* chart_;
  DayDetailCard* card_;
  QPointer<QAbstractAnimation> cardAnimation_;
  QPointer<QAbstractAnimation> totalFade_;
  bool totalShown_ = true;
  bool cardEntering_ = false;
};
