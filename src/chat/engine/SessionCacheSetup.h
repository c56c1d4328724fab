#pragma once

#include <QString>

#include <functional>

// Where the session caches keep their files and how their disk reads run, as the engine was
// made with them.
class SessionCacheSetup {
 public:
  // The application-support folder that holds the caches' folders.
  virtual QString supportFolder() const = 0;
  // Runs a disk read off the main thread; empty: the caches' own read threads.
  virtual std::function<void(std::function<void()> read)> cacheReads() const = 0;
  // Who the cache files are claimed by: the account and team signed in, as one value (empty
  // while nobody is); the claim the files hold; and a new claim, when another owner writes.
  virtual QString cacheOwner() const = 0;
  virtual QString claimedCacheOwner() const = 0;
  virtual void claimCacheOwner(const QString& owner) = 0;

 protected:
  ~SessionCacheSetup() = default;
};
