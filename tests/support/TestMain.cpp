// Every test runs inside its own temporary HOME, with the XDG folders under it, so that nothing
// a test writes reaches the real user's files or the next test of the same process.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <gmock/gmock.h>

#include <memory>

namespace {

void liveIn(const QString& home) {
  const QByteArray root = home.toUtf8();
  qputenv("HOME", root);
  qputenv("XDG_CONFIG_HOME", root + "/.config");
  qputenv("XDG_DATA_HOME", root + "/.local/share");
  qputenv("XDG_CACHE_HOME", root + "/.cache");
  qputenv("XDG_RUNTIME_DIR", root + "/runtime");
}

std::unique_ptr<QTemporaryDir> makeHome() {
  auto home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velto-test-XXXXXX"));
  if (!home->isValid()) return nullptr;
  liveIn(home->path());
  QDir(home->path()).mkpath(QStringLiteral("runtime"));
  QFile::setPermissions(home->path() + QStringLiteral("/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return home;
}

// A program runs all its cases in one process, so each case gets a HOME of its own; the
// process's HOME is back in place between cases. The state folder (the log) stays the
// process's: the shared logger keeps the folder it was made on.
class FreshHomePerTest : public testing::EmptyTestEventListener {
 public:
  explicit FreshHomePerTest(QString processHome) : processHome_(std::move(processHome)) {}

  void OnTestStart(const testing::TestInfo&) override {
    home_ = makeHome();
    if (!home_) ADD_FAILURE() << "could not create a temporary HOME";
  }

  void OnTestEnd(const testing::TestInfo& test) override {
    // A window a case leaves shown is drawn in the cases after it, with what it points at gone
    // (a later case then met a theme made by default): each case closes what it opened.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible()) continue;
      ADD_FAILURE() << test.test_suite_name() << '.' << test.name() << " left a window open: "
                    << window->metaObject()->className() << " \""
                    << window->windowTitle().toStdString() << '"';
      window->close();
    }
    // What a case deleted later goes now, before the next case's first events: a widget it
    // retired still holds its timers and its case's callbacks (a card's clock then called a
    // finished case's lambda). Waits send these only after a round of events, timers first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    home_.reset();
    liveIn(processHome_);
  }

 private:
  QString processHome_;
  std::unique_ptr<QTemporaryDir> home_;
};

}  // namespace

int main(int argc, char** argv) {
  auto processHome = makeHome();
  if (!processHome) return 2;
  qputenv("XDG_STATE_HOME", processHome->path().toUtf8() + "/.local/state");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Pages are drawn as the app draws them (WebEngineStartup::prepare): on the CPU, with no GL
  // context made at start.
  if (qEnvironmentVariableIntValue("VELTO_GPU_RENDERING") != 1) {
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  }

  testing::InitGoogleMock(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velto"));
  testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest(processHome->path()));
  return RUN_ALL_TESTS();
}
