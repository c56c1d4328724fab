#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;
class ThemeManager;
class UpdateCheckService;

// The about section: the app's icon, name, version, build and build identifier, and a panel
// that mirrors the update service (checking, failed, staged and ready, downloading, or
// nothing to do) with the buttons that hand the user's choice to the service.
class AboutPrefsTab : public QWidget {
  Q_OBJECT

 public:
  struct Environment {
    UpdateCheckService& updates;
    ThemeManager& theme;
    QString version;  // "—" when the build has none
    QString build;
    std::optional<QString> buildDate;
    QString buildSHA;  // "unknown" when the build has none
    // Drops a failed package and downloads again; none where the service cannot.
    std::function<void()> retryDownload;
  };

  enum class Panel { checking, error, ready, downloading, idle };

  explicit AboutPrefsTab(Environment environment, QWidget* parent = nullptr);

  // The view the service's values call for: the first of the five whose condition holds.
  static Panel panelFor(const UpdateCheckService& updates);
  // The three caption lines under the name.
  static QStringList identityLines(const QString& version, const QString& build,
                                   const std::optional<QString>& buildDate,
                                   const QString& buildSHA);

  Panel panel() const { return shown_; }

 private:
  void rebuildPanel();
  QWidget* checkingView();
  QWidget* errorView();
  QWidget* readyView();
  QWidget* downloadingView();
  QWidget* idleView();
  QWidget* checkButton(bool prominent = false);

  Environment env_;
  QVBoxLayout* panelHolder_ = nullptr;
  QWidget* panelView_ = nullptr;
  int tallestPanel_ = 0;
  Panel shown_ = Panel::idle;
};
