#pragma once

#include "app/launch/SignedInProgram.h"

#include <QLibrary>
#include <QObject>

#include <memory>

// Loads the signed-in program's module and starts the program, once per process. The login
// window runs without it; it comes in when a sign-in is stored, when the user starts signing in,
// or when something is handed to the app. Main thread.
class SignedInStage : public QObject {
  Q_OBJECT

 public:
  SignedInStage(SignedInProgram::Launch launch, QString modulePath, QObject* parent = nullptr);
  // Ends the program before the launch's services go.
  ~SignedInStage() override;

  // The module beside this program's file.
  static QString defaultModulePath();

  // Starts the program now; true once it runs. False when the module does not load or lacks its
  // entry (the reason went to the log and to stderr), and while the program is being made.
  bool enter();
  // Starts the program on the next turn of the event loop.
  void enterSoon();
  SignedInProgram* program() const { return program_.get(); }

 Q_SIGNALS:
  // The module did not load; the program cannot run.
  void failed(const QString& reason);

 private:
  // Says why the program cannot run, once; false.
  bool fail(const QString& reason);

  SignedInProgram::Launch launch_;
  QLibrary library_;
  bool pending_ = false;
  bool entering_ = false;
  bool failedOnce_ = false;
  std::unique_ptr<SignedInProgram> program_;
};
