#pragma once

#include "support/ClientRig.h"
#include "support/LogCapture.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

// A client of its own against the fake service, with jitter and delays that the test drives.
class ClientTestBed : public ::testing::Test, public ClientRig {
 protected:
  void SetUp() override;

  // Stores the identity as a sign-in does and has the client read the token.
  void signIn(const QString& token, const QString& unionId, const QString& tenant);
  // Posts `action` and records its completion in `results`, in completion order.
  void post(const QString& action, const QJsonObject& body = {});

  double randomValue = 0.0;
  QList<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
  QList<std::pair<QString, std::optional<QJsonObject>>> results;
};
