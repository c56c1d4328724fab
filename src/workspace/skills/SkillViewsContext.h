#pragma once

class ConfigManager;
class QNetworkAccessManager;
class ServiceEndpoint;
class SkillStoreService;

// What the skill centre's views are handed: the shared store, and the service endpoint, session
// and configuration for the requests the creator makes itself.
struct SkillViewsContext {
  SkillStoreService& store;
  ServiceEndpoint& endpoint;
  QNetworkAccessManager& session;
  const ConfigManager& config;
};
