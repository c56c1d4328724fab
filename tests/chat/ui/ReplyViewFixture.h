#pragma once

#include "chat/engine/ToolDisplay.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/ui/ChatRowContext.h"
#include "platform/SettingsStore.h"
#include "support/TestEnvironment.h"
#include "ui/FakeSystemAppearance.h"
#include "ui/ThemeManager.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

// A reply's views on their own: a theme over a settings file in the test's HOME, a render cache
// and the row context that ties them together.
class ReplyViewFixture : public testing::Test {
 protected:
  void SetUp() override {
    settings = std::make_unique<SettingsStore>(
        QDir(temporaryHome()).filePath(QStringLiteral("reply-views.ini")));
    theme = std::make_unique<ThemeManager>(*settings, appearance, [](const QString&) {});
    context = std::make_unique<ChatRowContext>(ChatRowContext{
        .theme = *theme,
        .appearance = appearance,
        .renderCache = renderCache,
        .toolDisplay = [](const QString&) { return ToolDisplay::fallback(); },
    });
  }

  FakeSystemAppearance appearance;
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<ThemeManager> theme;
  MarkdownRenderCache renderCache;
  std::unique_ptr<ChatRowContext> context;
};
