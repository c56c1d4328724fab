#pragma once

#include "agent/actions/ServiceAccess.h"
#include "agent/server/NativeActionDispatcher.h"
#include "chat/engine/NativeFolderBinding.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A project folder of its own inside the test's temporary HOME, a dispatcher, and small helpers
// that make real files and run actions bound to the folder.
class AgentTestBed : public testing::Test {
 protected:
  AgentTestBed();

  // The project folder (canonical) and a path in it.
  QString folder() const { return folder_; }
  QString at(const QString& relative) const { return folder_ + QLatin1Char('/') + relative; }
  // The canonical home folder.
  static QString home();

  static void writeFile(const QString& path, const QByteArray& bytes);
  static QByteArray readFile(const QString& path);
  static void makeLink(const QString& target, const QString& link);
  // A file with execute bits, as the user's own programs are.
  static void writeProgram(const QString& path, const QByteArray& text);
  // A command as the user runs it, outside every sandbox: HOME the test's home, the desktop's
  // PATH, the configuration folder in the home. Its standard output.
  static QByteArray runAsUser(const QString& folder, const QString& program,
                              const QStringList& arguments);

  NativeFolderBinding binding() const { return NativeFolderBinding::folder(folder_); }
  // Runs the action in process, bound to the project folder (or `scope`).
  QJsonObject run(const QString& action, const QJsonObject& arguments) const;
  QJsonObject run(const QString& action, const QJsonObject& arguments,
                  const NativeFolderBinding& scope) const;

  std::shared_ptr<NativeActionDispatcher> dispatcher_ = std::make_shared<NativeActionDispatcher>();

 private:
  QTemporaryDir directory_;
  QString folder_;
};

QJsonObject parseReply(const QByteArray& bytes);

// Processes whose command line holds `marker`; zombies have none, so they do not count.
int processesWith(const QByteArray& marker);

// The service access a test gives: the parts it names, none of the others.
class GivenServiceAccess final : public ServiceAccess {
 public:
  struct Parts {
    ServerlessAPIClient* client = nullptr;
    const SettingsStore* settings = nullptr;
    DesktopNotifier* notifier = nullptr;
    DeviceAccess devices;
  };
  explicit GivenServiceAccess(Parts parts) : parts_(std::move(parts)) {}
  ServerlessAPIClient* client() const override { return parts_.client; }
  const SettingsStore* settings() const override { return parts_.settings; }
  DesktopNotifier* notifier() const override { return parts_.notifier; }
  const DeviceAccess& devices() const override { return parts_.devices; }

 private:
  const Parts parts_;
};
