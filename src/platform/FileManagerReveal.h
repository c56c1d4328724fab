#pragma once

#include <QString>

// Shows `path` selected in the file manager (org.freedesktop.FileManager1); when no file
// manager answers, its folder opens instead. Returns at once.
void revealInFileManager(const QString& path);
