#pragma once

// A service that holds state of the signed-in tenant or account and empties it when the app
// state resets for a tenant change or a sign-out. Runs on the main thread, synchronously;
// work the service does later it schedules itself.
class TenantResettable {
 public:
  virtual ~TenantResettable() = default;
  virtual void resetForTenantChange() = 0;
};
