#pragma once

#include <QString>

#include <optional>

// Where secrets and identifiers of the signed-in user live. Reads and writes are
// synchronous for the caller; an implementation may cache and write through.
class CredentialStore {
 public:
  virtual ~CredentialStore();

  // The value stored under `account`, or none.
  virtual std::optional<QString> read(const QString& account) = 0;
  // Stores `value` under `account`; returns whether the store accepted it.
  virtual bool write(const QString& account, const QString& value) = 0;
  // Forgets `account`; removing a missing account succeeds.
  virtual bool remove(const QString& account) = 0;
};
