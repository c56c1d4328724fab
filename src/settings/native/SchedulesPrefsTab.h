#pragma once

#include "api/ScheduleItem.h"

#include <QWidget>

#include <functional>
#include <optional>

class ConfigManager;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class ServerlessAPIClient;
class ThemeManager;

// The scheduled-tasks section: the signed-in user's schedules as the service lists them, client
// ones above cloud ones, each with its trigger, next run, run count and last outcome, a switch
// and a delete. Keeps no cache: every appearance asks the service again.
class SchedulesPrefsTab : public QWidget {
  Q_OBJECT

 public:
  struct Environment {
    ServerlessAPIClient& api;
    ConfigManager& config;
    ThemeManager& theme;
    // Whether this device's task runner is started (it fetches queued client tasks).
    std::function<bool()> runnerRunning;
  };
  // The line above the client tasks: its symbol and first text.
  struct Notice {
    QString symbol;
    QString text;
    bool operator==(const Notice&) const = default;
  };

  explicit SchedulesPrefsTab(Environment environment, QWidget* parent = nullptr);

  // Active before inactive, then by next run time as text (none first); ties keep their order.
  static QList<ScheduleItem> displayOrder(QList<ScheduleItem> items);
  static std::optional<Notice> queueNotice(bool runnerRunning, qint64 queuedCount);
  // Anything the service does not mark as run in the cloud runs on a client.
  static bool runsOnClient(const ScheduleItem& item);

  void load();
  // Flips the switch of `item` as last loaded; only a successful reply reloads.
  void toggleReminder(const ScheduleItem& item);
  // Asks before deleting; the answer deletes or forgets the pending id.
  void requestDelete(qint64 id);
  void deleteReminder();
  void cancelDelete();

  const QList<ScheduleItem>& items() const { return items_; }
  bool isLoading() const { return loading_; }
  qint64 queuedCount() const { return queued_; }
  std::optional<qint64> deleteConfirmId() const { return deleteConfirmId_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  enum class Section { client, cloud };
  void render();
  QWidget* sectionHeader(Section section, qsizetype count, QWidget* parent);
  QWidget* noticeRow(const Notice& notice, QWidget* parent);
  QWidget* row(const ScheduleItem& item, bool client, QWidget* parent);
  void afterChange(const std::optional<QJsonObject>& reply);
  void pinHeader();

  Environment env_;
  QList<ScheduleItem> items_;
  bool loading_ = false;
  qint64 queued_ = 0;
  std::optional<qint64> deleteConfirmId_;
  QLabel* count_ = nullptr;
  QWidget* refresh_ = nullptr;
  QStackedLayout* states_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  // The section headers in the list, and the copy of the one scrolled past, pinned on top.
  QList<std::pair<QWidget*, Section>> headers_;
  QWidget* pinned_ = nullptr;
  std::optional<Section> pinnedSection_;
};
