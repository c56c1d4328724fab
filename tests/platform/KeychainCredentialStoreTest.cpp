#include "platform/KeychainCredentialStore.h"
#include "platform/MemoryCredentialStore.h"

#include <gtest/gtest.h>

namespace {

TEST(MemoryCredentialStore, ReadsWhatWasWrittenUntilRemoved) {
  MemoryCredentialStore store;
  EXPECT_FALSE(store.read("device_token"));
  EXPECT_TRUE(store.write("device_token", "t1"));
  EXPECT_EQ(store.read("device_token"), QString("t1"));
  EXPECT_TRUE(store.remove("device_token"));
  EXPECT_TRUE(store.remove("device_token"));
  EXPECT_FALSE(store.read("device_token"));
}

// With no session bus there is no Secret Service: the store must say so and keep working
// from memory rather than fail or write a plain file.
TEST(KeychainCredentialStore, WithoutSecretServiceKeepsValuesInMemory) {
  const QByteArray old = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velto-test-bus");
  {
    KeychainCredentialStore store("VeltoTest", std::chrono::seconds(2));
    EXPECT_FALSE(store.read("device_token"));
    EXPECT_FALSE(store.isBackendAvailable());
    EXPECT_TRUE(store.write("device_token", "secret"));
    EXPECT_EQ(store.read("device_token"), QString("secret"));
    EXPECT_TRUE(store.remove("device_token"));
    EXPECT_FALSE(store.read("device_token"));
  }
  qputenv("DBUS_SESSION_BUS_ADDRESS", old);
}

}  // namespace
