#include "platform/PortalSystemAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kReducedMotion = QStringLiteral("reduced-motion");
const QString kWindowManagerNamespace = QStringLiteral("org.gnome.desktop.wm.preferences");
const QString kButtonLayout = QStringLiteral("button-layout");

QVariant unwrapped(QVariant value) {
  while (value.metaType() == QMetaType::fromType<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  return value;
}

// Read answers a variant that older portals wrap in a second variant.
std::optional<uint> unsignedValue(const QVariant& wrapped) {
  const QVariant value = unwrapped(wrapped);
  switch (value.typeId()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::UChar:
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
      return value.toUInt();
    default:
      return std::nullopt;
  }
}

}  // namespace

PortalSystemAppearance::PortalSystemAppearance(QObject* parent)
    : PortalSystemAppearance(QDBusConnection::sessionBus(), parent) {}

PortalSystemAppearance::PortalSystemAppearance(const QDBusConnection& connection, QObject* parent)
    : SystemAppearance(parent) {
  QDBusConnection bus = connection;
  if (!bus.isConnected()) return;
  // The slot is matched by its parameter types' names; QDBusVariant's is known only once
  // registered.
  qRegisterMetaType<QDBusVariant>();
  bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
              SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  // Asked without blocking: the answer arrives within the first turns of the event loop,
  // before the first window is drawn, and a portal that is slow to start cannot stall start-up.
  read(bus, kNamespace, kColorScheme);
  read(bus, kNamespace, kReducedMotion);
  read(bus, kWindowManagerNamespace, kButtonLayout);
}

std::optional<bool> PortalSystemAppearance::prefersDarkFromValue(const QVariant& value) {
  const std::optional<uint> number = unsignedValue(value);
  if (!number) return std::nullopt;
  return *number == 1;
}

std::optional<bool> PortalSystemAppearance::reduceMotionFromValue(const QVariant& value) {
  const std::optional<uint> number = unsignedValue(value);
  if (!number) return std::nullopt;
  return *number == 1;
}

void PortalSystemAppearance::read(const QDBusConnection& bus, const QString& nameSpace,
                                  const QString& key) {
  QDBusMessage message =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
  message << nameSpace << key;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, nameSpace, key](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *call;
            if (!reply.isError()) apply(nameSpace, key, reply.value().variant());
          });
}

void PortalSystemAppearance::onSettingChanged(const QString& nameSpace, const QString& key,
                                              const QDBusVariant& value) {
  apply(nameSpace, key, value.variant());
}

void PortalSystemAppearance::apply(const QString& nameSpace, const QString& key,
                                   const QVariant& value) {
  if (nameSpace == kWindowManagerNamespace) {
    const QVariant text = unwrapped(value);
    if (key != kButtonLayout || text.typeId() != QMetaType::QString) return;
    if (text.toString() == buttonLayout_) return;
    buttonLayout_ = text.toString();
    Q_EMIT changed();
    return;
  }
  if (nameSpace != kNamespace) return;
  bool* field = nullptr;
  std::optional<bool> preference;
  if (key == kColorScheme) {
    field = &prefersDark_;
    preference = prefersDarkFromValue(value);
  } else if (key == kReducedMotion) {
    field = &reduceMotion_;
    preference = reduceMotionFromValue(value);
  }
  if (!field || !preference || *field == *preference) return;
  *field = *preference;
  Q_EMIT changed();
}
