#include "ui/ThemeManager.h"

#include "core/AppLogger.h"
#include "platform/SettingsStore.h"
#include "platform/SharedInstance.h"
#include "platform/SystemAppearance.h"
#include "state/BubbleColor.h"
#include "ui/KitStyle.h"

#include <QApplication>
#include <QPalette>
#include <QThread>

namespace {

QString darkText(bool isDark) {
  return isDark ? QStringLiteral("深色") : QStringLiteral("浅色");
}

}  // namespace

const QString ThemeManager::themeModeKey = QStringLiteral("app.theme.mode");

ThemeManager::ThemeManager(SettingsStore& settings, SystemAppearance& system, LogSink log,
                           QObject* parent)
    : QObject(parent), settings_(settings), system_(system), log_(std::move(log)) {
  if (!log_) {
    log_ = [](const QString& message) {
      AppLogger::shared().log(QStringLiteral("ThemeManager"), message);
    };
  }
  const QVariant stored = settings_.value(themeModeKey);
  themeMode_ = themeModeFromStored(stored.isValid() ? std::optional<QString>(stored.toString())
                                                    : std::nullopt);
  isDarkMode_ = themeMode_ == ThemeMode::dark ||
                (themeMode_ == ThemeMode::automatic && system_.prefersDark());
  applyPalette();
  connect(&system_, &SystemAppearance::changed, this, &ThemeManager::handleAppearanceChange);
  log_(QStringLiteral("初始化完成，模式: ") + themeModeLabel(themeMode_) +
       QStringLiteral("，深色: ") +
       (isDarkMode_ ? QStringLiteral("true") : QStringLiteral("false")));
}

ThemeManager& ThemeManager::shared() {
  return SharedInstance<ThemeManager>::installedOrDefault(
      [] { return new ThemeManager(SettingsStore::shared(), SystemAppearance::shared()); });
}

void ThemeManager::setThemeMode(ThemeMode mode) {
  const bool changed = mode != themeMode_;
  themeMode_ = mode;
  saveThemeMode();
  updateTheme();
  if (changed) Q_EMIT themeModeChanged();
}

void ThemeManager::toggleThemeMode() {
  if (QThread::currentThread() != thread()) {
    // The mode drives views, so it changes only on the main thread; a manager that is gone by
    // then drops the call.
    QMetaObject::invokeMethod(this, &ThemeManager::toggleThemeMode, Qt::QueuedConnection);
    return;
  }
  const QList<ThemeMode> modes = allThemeModes();
  setThemeMode(modes.at((modes.indexOf(themeMode_) + 1) % modes.size()));
}

void ThemeManager::updateTheme() {
  switch (themeMode_) {
    case ThemeMode::light:
      isDarkMode_ = false;
      break;
    case ThemeMode::dark:
      isDarkMode_ = true;
      break;
    case ThemeMode::automatic:
      isDarkMode_ = system_.prefersDark();
      break;
  }
  applyPalette();
  log_(QStringLiteral("主题已更新: ") + darkText(isDarkMode_));
  Q_EMIT themeChanged();
}

void ThemeManager::saveThemeMode() {
  settings_.setValue(themeModeKey, themeModeStoredText(themeMode_));
  log_(QStringLiteral("主题模式已保存: ") + themeModeLabel(themeMode_));
}

void ThemeManager::handleAppearanceChange() {
  if (themeMode_ != ThemeMode::automatic) return;
  const bool systemDark = system_.prefersDark();
  if (systemDark == isDarkMode_) return;
  log_(QStringLiteral("系统外观变化: ") + darkText(systemDark));
  isDarkMode_ = systemDark;
  updateTheme();
}

QColor ThemeManager::panelBackground() const {
  return isDarkMode_ ? currentTheme().background : QColor(Qt::white);
}

BubbleThemeColor ThemeManager::bubbleColors(BubbleColor color) const {
  return currentTheme().bubble(color);
}

void ThemeManager::applyPalette() const {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // The style first: installing a style resets the palette to the style's own.
  KitStyle::install(currentTheme(), isDarkMode_);
  QApplication::setPalette(currentTheme().palette());
}
