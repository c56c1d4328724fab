#pragma once

#include "app/AppDelegate.h"
#include "app/AppServices.h"
#include "app/launch/SignedInProgram.h"

#include <memory>

// The signed-in program: the services on top of the launch's, their wiring, the app delegate and
// its launch steps, with the three-pane view in the window the launch shows. The shipped pages'
// scheme is registered before it is made (WebEngineStartup::registerSchemes).
class SignedInApp final : public SignedInProgram {
 public:
  explicit SignedInApp(const Launch& launch);
  ~SignedInApp() override;

  void handOver(const QStringList& arguments, const QString& workingFolder) override;
  void endOnSignal() override;

  AppServices& services() { return services_; }

 private:
  AppServices services_;
  std::unique_ptr<AppDelegate> delegate_;
};
