#pragma once

#include "api/VipActivePackage.h"

#include <QString>

#include <utility>
#include <variant>

// How fetching the plan package ended: a package, a failure with its text, or a successful
// reply that names no package.
class VipPackageFetchOutcome {
 public:
  static VipPackageFetchOutcome package(const VipActivePackage& package);
  static VipPackageFetchOutcome failed(const QString& message);
  static VipPackageFetchOutcome none();

  bool isPackage() const { return std::holds_alternative<VipActivePackage>(value_); }
  bool isFailed() const { return std::holds_alternative<QString>(value_); }
  bool isNone() const { return std::holds_alternative<std::monostate>(value_); }
  // The payloads; only valid in their own case.
  const VipActivePackage& packageValue() const { return std::get<VipActivePackage>(value_); }
  const QString& message() const { return std::get<QString>(value_); }

  friend bool operator==(const VipPackageFetchOutcome&, const VipPackageFetchOutcome&) = default;

 private:
  explicit VipPackageFetchOutcome(std::variant<std::monostate, VipActivePackage, QString> value)
      : value_(std::move(value)) {}

  std::variant<std::monostate, VipActivePackage, QString> value_;
};
