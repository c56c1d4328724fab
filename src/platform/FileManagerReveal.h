#pragma once

#include <QString>

#include <functional>

class QObject;

// Shows `path` selected in the file manager (org.freedesktop.FileManager1); when no file
// manager answers, its folder opens instead (FolderOpening), and when nothing opens that either,
// `failed` hears the folder and why, queued on `context`'s thread and not once `context` is
// gone. Returns at once.
void revealInFileManager(const QString& path, QObject* context,
                         std::function<void(const QString& folder, const QString& reason)> failed);
