#pragma once

#include "core/Background.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class EmbeddedWebHost;
class QLabel;
class QVBoxLayout;
class SettingsStore;
class ThemeManager;

// What the main window shows while the settings are open: the service's settings page in the
// settings site's host, watched for its handshake (a slow-connection line after 20 s on a
// loaded page, one automatic reload of a page that never loads or keeps failing, then the
// native settings with a banner), or the native settings when the user chose them or is
// signed out. Main thread only.
class SettingsPageView : public QWidget {
  Q_OBJECT

 public:
  struct Environment {
    AppState& state;
    EmbeddedWebHost& host;
    SettingsStore& defaults;
    ThemeManager& theme;
    // The native settings view, made anew each time the view falls back.
    std::function<QWidget*()> makeNativeView;
    std::function<void(const QString& route)> openPersonaPage;
    // The handshake wait's timer; none: a real one.
    DelayScheduler schedule;
  };

  static const QString nativeFallbackKey;  // "settings.nativeFallback"
  static constexpr std::chrono::seconds handshakeWait{20};
  static const QString slowText;
  static const QString timeoutText;

  explicit SettingsPageView(Environment environment, QWidget* parent = nullptr);
  ~SettingsPageView() override;

  // The page section a requested tab names: an alias, one of the seven sections in any letter
  // case, else general; none for the retired names, which open the persona page instead.
  static std::optional<QString> pageSection(const QString& tab);
  // The section of a page path's query, general when it names none.
  static QString sectionOfPath(const QString& path);

  bool showsWebPage() const;
  bool handshakeDelayed() const { return handshakeDelayed_; }
  int webGeneration() const { return webGeneration_; }
  const QString& path() const { return path_; }
  const QString& fallbackReason() const { return fallbackReason_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void comeOnScreen();
  void leaveScreen();
  void startHandshakeWait();
  void cancelHandshakeWait();
  void handshakeTimeout();
  void recoverOrFallBack(const QString& reason);
  void fallBack(const QString& reason, bool persist);
  void useWebSettings();
  void openRequestedSection();
  void reload();
  void hostStateChanged();
  void rebuild();
  void repaint();
  void log(const QString& message) const;
  bool nativeFallback() const;

  Environment env_;
  QVBoxLayout* layout_;
  QWidget* content_ = nullptr;
  QLabel* slowLine_ = nullptr;
  QString path_ = QStringLiteral("/settings");
  quint64 waitGeneration_ = 0;
  bool waiting_ = false;
  QString fallbackReason_;
  bool temporaryFallback_ = false;
  int recoveryCount_ = 0;
  int webGeneration_ = 0;
  bool handshakeDelayed_ = false;
  bool onScreen_ = false;
  bool lastReady_ = false;
  std::optional<bool> builtWeb_;
  int builtGeneration_ = -1;
};
