#pragma once

#include "core/AppLogger.h"
#include "core/DiagnosticContextService.h"
#include "core/LogLineWriter.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

// A logger on a folder of its own, with a manual clock and a diagnostic context on a settings
// file of its own, for the logger and upload tests.
class LoggerTestBase : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }

  AppLogger& makeLogger(AppLogger::UploadEnvironment environment = {}) {
    logger = std::make_unique<AppLogger>(folder.path(), clock, std::move(environment), context);
    return *logger;
  }

  QString path(const QString& name) const { return folder.path() + QLatin1Char('/') + name; }

  static QByteArray read(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  static void write(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }

  // The non-empty lines of a file, raw.
  static QList<QByteArray> lines(const QString& file) {
    QList<QByteArray> result = read(file).split('\n');
    result.removeAll(QByteArray());
    return result;
  }

  static QJsonObject parse(const QByteArray& line) {
    return QJsonDocument::fromJson(line).object();
  }

  // The line the logger writes for these arguments with this context and clock.
  QByteArray expectedLine(const QString& level, const QString& tag, const QString& message) const {
    return LogLineWriter::line(level, tag, message, clock.nowSecsSinceEpoch(), context.logFields());
  }

  // Runs one upload cycle on the logger's upload thread and waits for it to end.
  bool runCycle(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    logger->uploadPending([done] { *done = true; });
    return waitUntil([done] { return done->load(); }, timeout);
  }

  QTemporaryDir folder;
  ManualClock clock{1'700'000'000'000};
  SettingsStore settings{folder.path() + QStringLiteral("/settings.ini")};
  DiagnosticContextService context{settings};
  std::unique_ptr<AppLogger> logger;
};
