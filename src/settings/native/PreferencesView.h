#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class QScrollArea;
class QVBoxLayout;
class ThemeManager;
class UpdateCheckService;
struct FeatureConfig;

// The native settings: a header with a close button, a sidebar of the sections and one
// scrolling column holding every section's block. A sidebar click scrolls its block to the top;
// scrolling by hand moves the highlight to the block at the top. It opens at the section the
// app state's jump name asks for, each time it comes on screen and whenever the name changes.
class PreferencesView : public QWidget {
  Q_OBJECT

 public:
  enum class Tab { general, cliKeys, schedules, diagnostics, about };

  struct Environment {
    AppState& state;
    ThemeManager& theme;
    UpdateCheckService& updates;
    // A section's content, or none for a section this build does not show.
    std::function<QWidget*(Tab)> content;
    std::function<void(const QString& route)> openPersonaPage;
  };

  // A block within this distance of the column's top counts as the one at the top.
  static constexpr qreal syncThreshold = 40;
  static constexpr int sidebarWidth = 184;

  explicit PreferencesView(Environment environment, QWidget* parent = nullptr);

  static const QList<Tab>& allTabs();
  static QString label(Tab tab);
  static QString symbol(Tab tab);
  // The sections in order; schedules only while the tenant's task board is switched off.
  static QList<Tab> visibleTabs(const FeatureConfig& features);
  // The section a jump name means: the label as written, else an alias in any letter case.
  static std::optional<Tab> jumpTarget(const QString& name);
  static bool isRetired(const QString& name);
  // The section whose block top (from the column's top) is the last within the threshold,
  // the first visible one when none is; none without tops or sections.
  static std::optional<Tab> tabAtTop(const QList<Tab>& visible, const QMap<Tab, qreal>& tops);

  QList<Tab> shownTabs() const;
  Tab selectedTab() const { return selected_; }
  bool scrollSyncSuppressed() const { return suppressScrollSync_; }
  // The section blocks' tops, measured from the top of the scroll view.
  QMap<Tab, qreal> sectionTops() const;
  QScrollArea* scrollArea() const { return scroll_; }
  QWidget* sectionBlock(Tab tab) const { return blocks_.value(tab); }

  void selectTab(Tab tab);
  void applyJumpTab();
  void close();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  void buildColumn();
  void syncSelectionWithScroll();
  void animateScrollTo(Tab tab);
  void releaseSuppressionLater();
  void refreshSidebar();
  void updateTail();

  Environment env_;
  Tab selected_ = Tab::general;
  bool suppressScrollSync_ = false;
  QList<Tab> built_;
  QVBoxLayout* sidebarRows_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* tail_ = nullptr;
  QHash<Tab, QWidget*> blocks_;
  QHash<Tab, QWidget*> rows_;
};
