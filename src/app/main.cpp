#include "platform/BuildInfo.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velto"));
  QApplication::setApplicationVersion(BuildInfo::shortVersion());
  QApplication::setDesktopFileName(QStringLiteral("velto"));
  TerminationSignals::quitApplicationOnSignal(&app);

  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Velto"));
  window.setMinimumSize(960, 640);
  window.resize(1280, 800);
  window.show();

  return QApplication::exec();
}
