#include "core/PortRegistry.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Live {
  std::mutex mutex;
  std::vector<const PortRegistry::Entry*> entries;
};

// Never destroyed: ports of static objects may leave after other statics are gone.
Live& registry() {
  static Live* const live = new Live;
  return *live;
}

}  // namespace

PortRegistry::Entry::Entry(QByteArray name) : name_(std::move(name)) {
  Live& registry = ::registry();
  const std::lock_guard lock(registry.mutex);
  registry.entries.push_back(this);
}

PortRegistry::Entry::~Entry() {
  Live& registry = ::registry();
  const std::lock_guard lock(registry.mutex);
  std::erase(registry.entries, this);
}

PortState PortRegistry::Entry::state() const {
  const QString name = QString::fromLatin1(name_);
  return {name, isBound(), name.section(u'.', 0, 0)};
}

QList<PortState> PortRegistry::live() {
  Live& registry = ::registry();
  const std::lock_guard lock(registry.mutex);
  QList<PortState> states;
  states.reserve(qsizetype(registry.entries.size()));
  for (const Entry* entry : registry.entries) states << entry->state();
  return states;
}
