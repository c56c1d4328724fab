#include "ComputerUseTestBed.h"

#include "agent/computer-use/ComputerUseGrants.h"
#include "agent/computer-use/ComputerUseServices.h"
#include "agent/computer-use/DesktopApplications.h"
#include "platform/SettingsStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <future>

QStringList FakeDesktop::events() const {
  const std::lock_guard guard(mutex_);
  return events_;
}

QList<quint64> FakeDesktop::activated() const {
  const std::lock_guard guard(mutex_);
  return activated_;
}

QThread* FakeDesktop::captureThread() const {
  const std::lock_guard guard(mutex_);
  return captureThread_;
}

void FakeDesktop::record(const QString& event) {
  if (onInput) onInput();
  const std::lock_guard guard(mutex_);
  events_.append(event);
}

bool FakeDesktop::movePointer(QPoint point) {
  record(QStringLiteral("move %1,%2").arg(point.x()).arg(point.y()));
  return true;
}

bool FakeDesktop::setButton(Button button, bool down) {
  const char* name = button == Button::left ? "left" : button == Button::right ? "right" : "middle";
  record(QStringLiteral("%1 %2").arg(down ? "down" : "up", name));
  return true;
}

bool FakeDesktop::turnWheel(Wheel direction, int notches) {
  const char* name = direction == Wheel::up     ? "up"
                     : direction == Wheel::down ? "down"
                     : direction == Wheel::left ? "left"
                                                : "right";
  record(QStringLiteral("wheel %1 %2").arg(name).arg(notches));
  return true;
}

bool FakeDesktop::setKey(const QString& keysym, bool down) {
  record(QStringLiteral("key%1 %2").arg(down ? "+" : "-", keysym));
  return true;
}

std::optional<DesktopWindow> FakeDesktop::windowAt(QPoint point) {
  for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
    if (it->first.contains(point)) return it->second;
  }
  return std::nullopt;
}

QList<DesktopWindow> FakeDesktop::windows() {
  QList<DesktopWindow> list;
  for (const auto& [area, window] : shown) list.append(window);
  return list;
}

bool FakeDesktop::activate(quint64 windowId) {
  const std::lock_guard guard(mutex_);
  activated_.append(windowId);
  return true;
}

QImage FakeDesktop::capture(QRect area) {
  {
    const std::lock_guard guard(mutex_);
    captureThread_ = QThread::currentThread();
  }
  return picture.scaled(area.size());
}

QStringList FakeLauncher::calls() const {
  const std::lock_guard guard(mutex_);
  return calls_;
}

bool FakeLauncher::open(const QString& path) {
  const std::lock_guard guard(mutex_);
  calls_.append(QStringLiteral("open ") + path);
  return openAnswer;
}

bool FakeLauncher::reveal(const QString& path) {
  const std::lock_guard guard(mutex_);
  calls_.append(QStringLiteral("reveal ") + path);
  return openAnswer;
}

QString FakeLauncher::launch(const DesktopApplication& app) {
  const std::lock_guard guard(mutex_);
  calls_.append(QStringLiteral("launch ") + app.id);
  return launchFailure;
}

ComputerUseTestBed::ComputerUseTestBed()
    : base_(temporaryHome() + QStringLiteral("/computer-use-") +
            QUuid::createUuid().toString(QUuid::Id128)) {
  QDir().mkpath(applicationsFolder());
  settings_ = std::make_unique<SettingsStore>(base_ + QStringLiteral("/settings.ini"));
  desktop_.picture.fill(Qt::blue);
  makeServices();
}

ComputerUseTestBed::~ComputerUseTestBed() {
  dispatcher_->setComputerUse(nullptr);
}

void ComputerUseTestBed::makeServices(bool indicator) {
  services_ = ComputerUseServices::make(*settings_, *desktopInUse_, launcher_,
                                        {.lockPath = lockPath(),
                                         .screenshotFolder = screenshotFolder(),
                                         .applicationFolders = {applicationsFolder()},
                                         .indicator = indicator});
  dispatcher_->setComputerUse(services_->context());
}

void ComputerUseTestBed::useDesktop(DesktopControl& desktop) {
  desktopInUse_ = &desktop;
  makeServices();
}

QJsonObject ComputerUseTestBed::act(const QString& action, const QJsonObject& arguments) {
  std::future<QByteArray> reply = std::async(std::launch::async, [&] {
    return dispatcher_->dispatchAction(action, arguments, binding());
  });
  waitUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::seconds(20));
  return parseReply(reply.get());
}

void ComputerUseTestBed::writeEntry(const QString& id, const QString& body) {
  writeFile(applicationsFolder() + QLatin1Char('/') + id + QStringLiteral(".desktop"),
            (QStringLiteral("[Desktop Entry]\nType=Application\n") + body).toUtf8());
}

DesktopApplication ComputerUseTestBed::application(const QString& id) {
  for (const DesktopApplication& app : services_->applications().list()) {
    if (app.id == id) return app;
  }
  ADD_FAILURE() << "no application " << id.toStdString();
  return {};
}

DesktopWindow ComputerUseTestBed::placeWindow(quint64 id, const QString& windowClass, QRect area,
                                              bool active) {
  const DesktopWindow window{
      .id = id, .pid = 0, .instanceName = windowClass.toLower(), .className = windowClass};
  desktop_.shown.append({area, window});
  if (active) desktop_.active = window;
  return window;
}

void ComputerUseTestBed::grant(const QString& id) {
  services_->grants().setGranted(application(id), true);
}
