#include "core/Notices.h"

#include <QObject>

namespace {

// QObject answers "does anything listen to this signal" only to itself and its subclasses;
// the using-declaration lends that question to the registry.
struct Listeners : QObject {
  using QObject::isSignalConnected;
};

QByteArray noticeName(const char* owner, const QMetaMethod& notice) {
  return QByteArray(owner) + '.' + notice.name();
}

}  // namespace

class Notices::Notice final : public PortRegistry::Entry {
 public:
  Notice(const QObject* sender, const char* owner, const QMetaMethod& notice)
      : Entry(noticeName(owner, notice)), sender_(sender), signal_(notice) {}

  bool isBound() const override { return (sender_->*&Listeners::isSignalConnected)(signal_); }

 private:
  const QObject* sender_;
  QMetaMethod signal_;
};

Notices::Notices(const QObject* sender, const char* owner,
                 std::initializer_list<QMetaMethod> notices) {
  notices_.reserve(notices.size());
  for (const QMetaMethod& notice : notices)
    notices_.push_back(std::make_unique<Notice>(sender, owner, notice));
}

Notices::~Notices() = default;
