#pragma once

#include <QString>
#include <QStringList>

class LoginServices;
struct DeploymentSettings;

// The signed-in program as the launch sees it: the chat, the feature centres, the web engine and
// the local services, in a module of their own that the launch loads when they are first needed.
class SignedInProgram {
 public:
  struct Launch {
    LoginServices& login;
    const DeploymentSettings& deployment;
    // The program's own arguments (links, files and documents the desktop launched it with).
    QStringList arguments;
    // The snapshots asked for by the environment (VELTO_SNAPSHOT).
    QString snapshotRequests;
  };

  virtual ~SignedInProgram() = default;
  // A second launch's arguments and folder, handed over to this one.
  virtual void handOver(const QStringList& arguments, const QString& workingFolder) = 0;
  // A termination signal: the program ends as its quit command ends it, asking nothing.
  virtual void endOnSignal() = 0;
};

// The module's one entry: makes the program on the application's thread, on top of the launch's
// services, and puts its view in the launch's window. The caller owns what it returns.
using EnterSignedInProgram = SignedInProgram* (*)(const SignedInProgram::Launch& launch);
inline constexpr const char* enterSignedInProgramSymbol = "velto_enter_signed_in_program";
// The module's file, beside the program.
inline constexpr const char* signedInProgramModule = "libvelto-signed-in.so";
