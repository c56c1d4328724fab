#pragma once

// What the web engine needs of the process before the application object is made: the
// environment (WebEngineEnvironment) and the scheme of the pages the app ships. Once per
// process, before QApplication; a program that loads the engine later sets the environment
// first thing and registers the scheme before any web view is made.
class QObject;
class QString;
class QWebEngineProfile;

namespace WebEngineStartup {

void prepare();
// The shipped pages' scheme; before the engine's first profile or page.
void registerSchemes();
// A new profile, named for storage of its own or off the record (`storageName` empty). Every
// profile of the app is made here: the first starts the engine, whose processes then start with
// the allocator's thresholds that no later child of the app inherits
// (WebEngineEnvironment::whileEngineStarts).
QWebEngineProfile* makeProfile(const QString& storageName, QObject* parent = nullptr);

}  // namespace WebEngineStartup
