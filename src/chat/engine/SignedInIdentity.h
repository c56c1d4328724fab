#pragma once

#include <QString>

#include <optional>

// Whom the engine speaks for, read when it is needed: the device's token (none while signed
// out) and id, and the signed-in user and tenant.
class SignedInIdentity {
 public:
  virtual std::optional<QString> deviceToken() const = 0;
  virtual std::optional<QString> deviceId() const = 0;
  virtual std::optional<QString> userName() const = 0;
  virtual std::optional<QString> userUnionId() const = 0;
  virtual std::optional<QString> tenantCode() const = 0;

 protected:
  ~SignedInIdentity() = default;
};
