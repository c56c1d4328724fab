#pragma once

#include <QString>

#include <functional>

class EngineClock;
class QJsonObject;
class ServiceAddresses;
class SignedInIdentity;
class UserMemory;
class WebSocketChatService;
class WorkOwnership;
struct OwnerStamp;
struct ServiceResponse;

// The user memory block a chat request carries: the kept block while it is fresh, else fetched
// from the service with a deadline of its own. A part of the engine, made with it and gone with
// it; a reply of an owner who left is never kept or handed on. Main thread.
class MemoryFetch {
 public:
  using Completion = std::function<void(const QString& block)>;

  // What the fetch calls of the engine's inside, one slice each.
  struct Core {
    EngineClock& clock;
    WorkOwnership& work;
    SignedInIdentity& identity;
    ServiceAddresses& service;
  };

  MemoryFetch(WebSocketChatService& engine, const Core& core, UserMemory& memory);

  // `completion` runs once, on the main thread, with the block (empty when there is none or the
  // fetch failed).
  void fetch(Completion completion);
  // The memory block of the reply's "data" object; empty when it holds no fact.
  static QString render(const QJsonObject& data);

 private:
  void handleReply(const ServiceResponse& response, const OwnerStamp& owner,
                   const Completion& completion);
  void store(const QString& block, const OwnerStamp& owner, const Completion& completion);

  WebSocketChatService& engine_;
  Core core_;
  UserMemory& memory_;
};
