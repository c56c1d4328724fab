#pragma once

// What the web engine needs of the process before the application object is made: the
// environment (WebEngineEnvironment) and the scheme of the pages the app ships. Once per
// process, before QApplication; a program that loads the engine later sets the environment
// first thing and registers the scheme before any web view is made.
namespace WebEngineStartup {

void prepare();
// The shipped pages' scheme; before the engine's first profile or page.
void registerSchemes();

}  // namespace WebEngineStartup
