#pragma once

#include <QString>

class QCoreApplication;

// Qt's own texts (the file dialogs' labels, the standard buttons) in the app's language, from
// the translations Qt ships beside itself.
struct QtTranslations {
  // Installs qtbase_zh_CN from `directory` (Qt's translations folder when empty) on `app`.
  // False when the file is missing or unreadable; Qt then stays in English.
  static bool install(QCoreApplication& app, const QString& directory = {});
};
