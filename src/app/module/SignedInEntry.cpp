// The one symbol the launch looks up in the signed-in program's module.
#include "app/SignedInApp.h"
#include "web/WebEngineStartup.h"

extern "C" __attribute__((visibility("default"))) SignedInProgram* velto_enter_signed_in_program(
    const SignedInProgram::Launch& launch) {
  // Before the engine's first profile, which the program's wiring makes.
  WebEngineStartup::registerSchemes();
  return new SignedInApp(launch);
}
