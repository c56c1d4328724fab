#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class AppState;
class BrowserBridgeService;
class ComputerUseGrants;
class ConfigManager;
class QLabel;
class SettingsStore;
class ThemeManager;

// The native settings' first section: the service connection with a pull of the tenant's
// configuration, the new web chat switch, the appearance, what this device is signed in as,
// the team's Feishu authorisation, and the entries to the computer-use allow-list and the
// browser extension's setup. Every value lives elsewhere; the tab owns only the pull's state.
class GeneralPrefsTab : public QWidget {
  Q_OBJECT

 public:
  struct Environment {
    AppState& state;
    ThemeManager& theme;
    ConfigManager& config;
    SettingsStore& defaults;
    BrowserBridgeService& bridge;
    // The computer-use gate whose state the allow-list row shows.
    const ComputerUseGrants& grants;
    // 已连接, 未连接 or 检查中, as the settings snapshot reads the connection.
    std::function<QString()> connectionText;
    // The voice reading picker, or none where this build has no voice.
    std::function<QWidget*()> makeVoicePicker;
  };

  // What the Feishu row shows for the app state's three flags.
  struct FeishuRow {
    QString status;
    enum class Tone { secondary, green, orange } tone;
    bool titleSecondary;
    QString button;
    bool primaryButton;
    bool enabled;
    QString help;
  };
  enum class Dot { green, red, grey };

  static constexpr std::chrono::milliseconds hintDuration{2500};

  explicit GeneralPrefsTab(Environment environment, QWidget* parent = nullptr);

  static FeishuRow feishuRow(bool checked, bool available, bool authorized);
  static QString browserStatusText(bool connected, const QStringList& extensionIDs);
  // Nothing granted means nothing may be driven; grants are kept across launches.
  static QString computerUseStatus(bool nothingGranted);
  static Dot connectionDot(const QString& text);
  // The outcome line of a pull: changed, unchanged, or failed (none).
  static QString pullHint(std::optional<bool> unchanged);

  bool isRefreshingConfig() const { return refreshing_; }
  std::optional<QString> refreshConfigHint() const { return hint_; }
  void pullLatestConfig();
  // Reads the connection again (the engine's connection or the service status moved).
  void refreshConnection();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* section(QWidget* header, QWidget* body);
  QWidget* card(QWidget* content);
  QWidget* connectionCard();
  QWidget* webChatCard();
  QWidget* appearanceCard();
  QWidget* voiceCard();
  QWidget* deviceCard();
  QWidget* feishuCard();
  QWidget* statusActionCard(const QString& title, QLabel*& status, const QString& button,
                            std::function<void()> action);
  void refreshPull();
  void refreshFeishu();
  void refreshStates();

  Environment env_;
  bool refreshing_ = false;
  std::optional<QString> hint_;
  QWidget* dot_ = nullptr;
  QLabel* connection_ = nullptr;
  QLabel* hintLabel_ = nullptr;
  QWidget* pullButton_ = nullptr;
  QLabel* feishuTitle_ = nullptr;
  QLabel* feishuStatus_ = nullptr;
  QLabel* feishuHint_ = nullptr;
  QWidget* feishuButtonHolder_ = nullptr;
  QLabel* computerUse_ = nullptr;
  QLabel* browser_ = nullptr;
  QList<QWidget*> themeSegments_;
  QList<std::function<void()>> identityRows_;
};
