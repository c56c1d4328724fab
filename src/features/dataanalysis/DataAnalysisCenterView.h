#pragma once

#include <QWidget>

class DAChatView;
class DAChatViewModel;
class DAResizeHandleView;
class SettingsStore;

// The data-analysis centre in the main window's content column: the dashboard panel on the
// left, the drag handle, and the chat on the right. The dashboard's chosen width (420 to 1200,
// never leaving the chat less than 360) survives restarts; the shown width is clamped, the
// chosen one is not. In a row narrower than both minimums the dashboard gives way, down to 280.
class DataAnalysisCenterView : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kWidthKey = QStringLiteral("da_dashboard_width");
  static constexpr double kMinDashboard = 420;
  static constexpr double kMaxDashboard = 1200;
  static constexpr double kMinChat = 360;
  static constexpr double kTightDashboard = 280;
  // The height of the main window's title strip, where its controls sit.
  static constexpr int windowControlsStrip = 28;

  // `dashboard` is the left pane (the dashboard panel, or a notice where no web engine runs).
  DataAnalysisCenterView(DAChatViewModel& model, SettingsStore& settings, QWidget* dashboard,
                         QString defaultBrandCode, QWidget* parent = nullptr);

  double dashboardWidth() const { return dashboardWidth_; }
  double shownDashboardWidth() const;
  double effectiveMaxDashboard() const;
  double effectiveMinDashboard() const;
  DAResizeHandleView* handle() const { return handle_; }
  DAChatView* chat() const { return chat_; }
  QWidget* dashboard() const { return dashboard_; }

  // The main window's controls lie over the centre's top on the side given a non-zero room: the
  // pane there moves below their strip.
  Q_INVOKABLE void setWindowControlsInset(int leading, int trailing);

  // Makes a page context the chat's context and logs its description.
  static void applyPageContext(DAChatViewModel& model, const QJsonObject& body);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyWidth();

  DAChatViewModel& model_;
  SettingsStore& settings_;
  QWidget* dashboard_;
  DAResizeHandleView* handle_;
  DAChatView* chat_;
  double dashboardWidth_ = kMinDashboard;
  bool didRestoreWidth_ = false;
  double availableWidth_ = 0;
};
