#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class BrowserBridgeService;
class QLabel;
class QPlainTextEdit;
class QUrl;
class ThemeManager;

// The sheet that explains how to connect the browser extension, edits the allowed extension
// ids and shows whether the extension is connected. It changes nothing but the ids (through
// setExtensionIDs); "关闭" clears the app state's showingBrowserBridgeSetup, which dismisses it.
class BrowserBridgeSetupView : public QWidget {
  Q_OBJECT

 public:
  struct Dependencies {
    BrowserBridgeService& bridge;
    AppState& state;
    ThemeManager& theme;
    // The extension's page in the store (a deployment setting).
    QString storeURL;
    // Opens an address in the user's browser.
    std::function<void(const QUrl& address)> openURL;
  };

  explicit BrowserBridgeSetupView(Dependencies dependencies, QWidget* parent = nullptr);

  // The status row's text.
  static QString statusText(bool extensionConnected, const QStringList& effectiveActions,
                            const QStringList& extensionIDs);
  // The editor's text split at line feeds, commas and spaces, empty pieces dropped.
  static QStringList splitIDs(const QString& text);

  QPlainTextEdit* editor() const { return editor_; }
  // The save result line as shown (empty when none).
  QString saveResultText() const;

  void loadIDs();
  void save();
  void restoreDefault();
  void close();
  void openStorePage();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  Dependencies deps_;
  std::optional<QString> saveError_;
  bool saved_ = false;
  QPlainTextEdit* editor_ = nullptr;
  QLabel* saveResult_ = nullptr;
  QLabel* status_ = nullptr;
  QWidget* statusDot_ = nullptr;
  QLabel* lastError_ = nullptr;
  QList<QLabel*> titles_;
  QList<QLabel*> hints_;
};
