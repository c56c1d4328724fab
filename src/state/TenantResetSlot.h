#pragma once

#include <iterator>

// The services the tenant reset calls, in the order it calls them; each entry names the
// service and the call its TenantResettable stands for. The slide-deck generator and the
// persona badge are ports of the app state (ResumableDeckGenerator, PersonaBadgeNotice).
enum class TenantResetSlot {
  DesignService,           // resetForTenantSwitch
  ConversationService,     // handleTenantChanged
  WebSocketChatService,    // reset
  KnowledgeService,        // resetForTenantSwitch
  PPTService,              // resetSession
  BlueprintService,        // resetSession
  TravelService,           // reset
  PPTSessionStore,         // reloadForCurrentAccount
  ServerPPTService,        // resetForAccountChange (after the slide-deck checkpoint)
  BlueprintSessionStore,   // reloadForCurrentAccount
  TravelSessionStore,      // reloadForAccountChange
  SkillStoreService,       // resetForTenantSwitch
  DAChatViewModel,         // resetForAccountChange
  MenuService,             // scheduleFetch
  WebViewRegistry,         // reset
  PelkoTasksService,       // reset
  AssetLibraryService,     // resetForTenantSwitch
  SceneHallModel,          // resetForTenantSwitch (after the scene-hall stores empty)
  AutoExpenseService,      // resetForAccountChange (after the skill-card store empties)
  CloudDocInboxService,    // resetForTenantSwitch
  CliKeyService,           // resetForAccountChange
  CompanyProjectsService,  // resetForTenantSwitch
};

inline constexpr int kTenantResetSlotCount = int(TenantResetSlot::CompanyProjectsService) + 1;

// The slot's name: the service's, as above.
inline const char* tenantResetSlotName(TenantResetSlot slot) {
  static constexpr const char* names[] = {
      "DesignService",         "ConversationService",  "WebSocketChatService",
      "KnowledgeService",      "PPTService",           "BlueprintService",
      "TravelService",         "PPTSessionStore",      "ServerPPTService",
      "BlueprintSessionStore", "TravelSessionStore",   "SkillStoreService",
      "DAChatViewModel",       "MenuService",          "WebViewRegistry",
      "PelkoTasksService",     "AssetLibraryService",  "SceneHallModel",
      "AutoExpenseService",    "CloudDocInboxService", "CliKeyService",
      "CompanyProjectsService"};
  static_assert(std::size(names) == kTenantResetSlotCount);
  return names[int(slot)];
}
