#pragma once

#include "ui/Theme.h"
#include "ui/ThemeMode.h"

#include <QObject>

#include <functional>

class SettingsStore;
class SystemAppearance;
enum class BubbleColor;

// The app's appearance: the user's mode (follow the desktop, light or dark), kept in the
// settings store, and the resulting dark flag and colour set. The dark flag follows the
// desktop only while the mode is `automatic`; a forced mode wins. The colour set's palette and
// the kit style (`KitStyle`, installed once) are applied to the application, so every window
// and standard widget follows it. Main thread.
class ThemeManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(ThemeMode themeMode READ themeMode WRITE setThemeMode NOTIFY themeModeChanged)
  Q_PROPERTY(bool isDarkMode READ isDarkMode NOTIFY themeChanged)

 public:
  // Receives each log line of the manager (tag "ThemeManager", level "info").
  using LogSink = std::function<void(const QString& message)>;

  static const QString themeModeKey;  // "app.theme.mode"

  // Reads the stored mode and the desktop's preference; `log` defaults to the app logger.
  ThemeManager(SettingsStore& settings, SystemAppearance& system, LogSink log = {},
               QObject* parent = nullptr);

  // The app's manager, made by the app at start-up once the app font is registered. Elsewhere
  // (tests, tools) one on the shared settings store and desktop appearance is made on first use.
  static ThemeManager& shared();

  ThemeMode themeMode() const { return themeMode_; }
  // Every assignment, also of the current mode, stores the mode and then updates the theme.
  void setThemeMode(ThemeMode mode);

  bool isDarkMode() const { return isDarkMode_; }
  // The desktop's preferences the manager follows; the window controls follow its button layout.
  SystemAppearance& system() const { return system_; }
  const Theme& currentTheme() const { return isDarkMode_ ? Theme::dark() : Theme::light(); }

  // Steps the mode: follow the desktop → light → dark → follow the desktop.
  void toggleThemeMode();
  // Recomputes the dark flag from the mode (and the desktop's preference) and applies the
  // colour set to the application.
  void updateTheme();
  void saveThemeMode();
  // Called when the desktop's preference changes; acts only while following the desktop.
  void handleAppearanceChange();

  // Behind panels: white in light mode, the theme's background in dark mode.
  QColor panelBackground() const;
  // The current theme's colours of a toast bubble kind.
  BubbleThemeColor bubbleColors(BubbleColor color) const;

 Q_SIGNALS:
  void themeModeChanged();
  // The dark flag or the colour set may have changed.
  void themeChanged();

 private:
  void applyPalette() const;

  SettingsStore& settings_;
  SystemAppearance& system_;
  LogSink log_;
  ThemeMode themeMode_ = ThemeMode::automatic;
  bool isDarkMode_ = false;
};
