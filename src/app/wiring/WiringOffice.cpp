#include "app/AppServices.h"
#include "app/wiring/Wiring.h"
#include "chat/sessions/ConversationService.h"
#include "office/OfficeAccountStore.h"

namespace {

// The conversation service's office questions until the editor exists: no session has open
// editors yet, and a deleted session leaves every file's chat-task list.
class ConversationOfficeFiles final : public SessionOfficeEditors {
 public:
  explicit ConversationOfficeFiles(SettingsStore& settings) : settings_(settings) {}
  bool hasOpenEditors(const QString&) const override { return false; }
  void closeEditors(const QString&, std::function<void(bool)> done) override { done(true); }
  void forgetFileTask(const QString& sessionId) override {
    OfficeRecentFiles::removeTaskFromFileTasks(settings_, sessionId);
  }

 private:
  SettingsStore& settings_;
};

}  // namespace

void Wiring::wireOffice(AppServices& services) {
  services.conversations().officeEditors().bind(
      std::make_shared<ConversationOfficeFiles>(services.settings()));
}
