#pragma once

class QApplication;
class QString;

// Who the program is to the desktop: its name and version, the desktop entry its windows belong
// to, and the icon every window of it carries (the artwork of the desktop entry, for the window
// managers and task bars that read a window's own icon rather than match the entry).
namespace AppIdentity {

void apply(QApplication& app, const QString& version);

}  // namespace AppIdentity
