#pragma once

// An app state on the fake service, a recording shell in place of the app around the preview,
// fixture files in the test's HOME and pictures of views in light and dark.

#include "features/preview/FilePreviewShell.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "support/ClientRig.h"
#include "support/ScreenshotSettle.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

struct RecordingPreviewShell : FilePreviewShell {
  void closePreview(const QString& path) override { calls << "close " + path; }
  void revealInFileManager(const QString& path) override { calls << "reveal " + path; }
  void openWithDefaultApp(const QString& path) override { calls << "open " + path; }
  QWidget* makeSpreadsheetView(const QString&) override { return nullptr; }
  QWidget* makeLocalHTMLView(const QString&) override { return nullptr; }
  std::optional<QString> previewFolder() override { return folder; }
  QStringList calls;
  std::optional<QString> folder;
};

class PreviewTestBed : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    features = std::make_unique<FeatureConfigService>(*config, *settings, *client, session);
    state = std::make_unique<AppState>(*config, keychain, *client, *features, *settings, session,
                                       clock);
    setTheme(false);
  }
  void TearDown() override { setTheme(false); }

  static void setTheme(bool dark) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    ThemeManager::shared().updateTheme();
    QApplication::processEvents();
  }
  static QString fixture(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(temporaryHome()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  // Saved as <name>-light.png and <name>-dark.png when VELTO_SCREENSHOT_DIR is set.
  static void shootBoth(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    for (bool dark : {false, true}) {
      setTheme(dark);
      settleForScreenshot(widget);
      EXPECT_TRUE(widget.grab().save(QDir(dir).filePath(
          name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")))));
    }
    setTheme(false);
  }

  QNetworkAccessManager session;
  std::unique_ptr<FeatureConfigService> features;
  std::unique_ptr<AppState> state;
  RecordingPreviewShell shell;
};
