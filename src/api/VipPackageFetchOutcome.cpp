#include "api/VipPackageFetchOutcome.h"

VipPackageFetchOutcome VipPackageFetchOutcome::package(const VipActivePackage& package) {
  return VipPackageFetchOutcome(package);
}

VipPackageFetchOutcome VipPackageFetchOutcome::failed(const QString& message) {
  return VipPackageFetchOutcome(message);
}

VipPackageFetchOutcome VipPackageFetchOutcome::none() {
  return VipPackageFetchOutcome(std::monostate{});
}
