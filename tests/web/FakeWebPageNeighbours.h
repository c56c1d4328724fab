#pragma once

#include "state/MessageImage.h"
#include "web/host/WebPageNeighbours.h"

#include <functional>
#include <memory>

// The answers of the page requests' neighbours a test sets, named like the calls, read when
// asked; an unset one answers like the port's null object. `bound()` gives neighbours bound to
// them, for the page services; this outlives them.
struct FakeWebPageNeighbours {
  // What a skill hand-off reads and changes.
  struct Skills {
    std::function<bool()> isAuthenticated;
    std::function<std::optional<QString>()> currentSessionId;
    std::function<std::optional<ForcedSkill>()> pendingForcedSkill;
    std::function<void(const std::optional<ForcedSkill>&)> setPendingForcedSkill;
    std::function<std::optional<QString>()> pendingChatDraft;
    std::function<void(const std::optional<QString>&)> setPendingChatDraft;
  } skills;
  // What the asset library does with a page's item.
  struct Assets {
    std::function<void(const AssetItem& item, const QString& fileName)> attachToChat;
    std::function<void(const AssetItem& item)> preview;
  } assets;
  // The shown session, the office editors and the side panel a page's file reaches.
  struct ChatFiles {
    std::function<std::optional<QString>()> currentSessionId;
    std::function<void(const QString& path, std::function<void(const QString& error)> done)>
        openOffice;
    std::function<void(const QString& sessionId, const QString& path)> openFileTab;
  } chatFiles;
  std::function<void(const QString& message, BubbleColor color, double seconds)> showBubble;
  std::function<void()> closeAllCenters;
  std::function<void(const MessageImage& image)> appendAttachment;
  std::function<bool()> isAuthenticated;
  std::function<void()> showDesignCentre;
  std::function<void(const DesignWebNavTarget& target, DesignNavEntry entry)> navigateDesign;
  std::function<void(const QString& docId, const std::optional<QString>& anchor)> openCloudDoc;
  std::function<void(const QUrl& report)> openReportWindow;
  std::function<void()> openMainWindow;
  std::function<void(std::function<void(bool)> done)> ensureChatSession;
  std::function<void(const QString& text)> sendAsNewChat;
  std::function<void()> refreshPersonaBadge;
  std::function<void(const QString& type, const QMap<QString, QString>& payload)>
      personaLocalFolder;
  std::function<void()> reloadDocInbox;

  std::shared_ptr<WebPageNeighbours> bound() {
    auto neighbours = std::make_shared<WebPageNeighbours>();
    const auto answers = std::make_shared<Answers>(*this);
    neighbours->skills.bind(std::make_shared<SkillAnswers>(skills));
    neighbours->assets.bind(std::make_shared<AssetAnswers>(assets));
    neighbours->chatFiles.bind(std::make_shared<ChatFileAnswers>(chatFiles));
    neighbours->appState.bind(answers);
    neighbours->design.bind(answers);
    neighbours->windows.bind(answers);
    neighbours->chat.bind(answers);
    neighbours->personas.bind(answers);
    neighbours->docInbox.bind(answers);
    return neighbours;
  }

 private:
  struct SkillAnswers : WebPageSkills {
    explicit SkillAnswers(Skills& answers) : answers(answers) {}
    bool isAuthenticated() override { return answers.isAuthenticated && answers.isAuthenticated(); }
    std::optional<QString> currentSessionId() override {
      return answers.currentSessionId ? answers.currentSessionId() : std::nullopt;
    }
    std::optional<ForcedSkill> pendingForcedSkill() override {
      return answers.pendingForcedSkill ? answers.pendingForcedSkill() : std::nullopt;
    }
    void setPendingForcedSkill(const std::optional<ForcedSkill>& skill) override {
      if (answers.setPendingForcedSkill) answers.setPendingForcedSkill(skill);
    }
    std::optional<QString> pendingChatDraft() override {
      return answers.pendingChatDraft ? answers.pendingChatDraft() : std::nullopt;
    }
    void setPendingChatDraft(const std::optional<QString>& draft) override {
      if (answers.setPendingChatDraft) answers.setPendingChatDraft(draft);
    }
    Skills& answers;
  };
  struct ChatFileAnswers : WebPageChatFiles {
    explicit ChatFileAnswers(ChatFiles& answers) : answers(answers) {}
    std::optional<QString> currentSessionId() override {
      return answers.currentSessionId ? answers.currentSessionId() : std::nullopt;
    }
    bool openOffice(const QString& path, std::function<void(const QString&)> done) override {
      if (!answers.openOffice) return false;
      answers.openOffice(path, std::move(done));
      return true;
    }
    void openFileTab(const QString& sessionId, const QString& path) override {
      if (answers.openFileTab) answers.openFileTab(sessionId, path);
    }
    ChatFiles& answers;
  };
  struct AssetAnswers : WebPageAssets {
    explicit AssetAnswers(Assets& answers) : answers(answers) {}
    void attachToChat(const AssetItem& item, const QString& fileName) override {
      if (answers.attachToChat) answers.attachToChat(item, fileName);
    }
    void preview(const AssetItem& item) override {
      if (answers.preview) answers.preview(item);
    }
    Assets& answers;
  };
  struct Answers : WebPageAppState,
                   WebPageDesign,
                   WebPageWindows,
                   WebPageChat,
                   WebPagePersonas,
                   WebPageDocInbox {
    explicit Answers(FakeWebPageNeighbours& answers) : answers(answers) {}
    void showBubble(const QString& message, BubbleColor color, double seconds) override {
      if (answers.showBubble) answers.showBubble(message, color, seconds);
    }
    void closeAllCenters() override {
      if (answers.closeAllCenters) answers.closeAllCenters();
    }
    void appendAttachment(const MessageImage& image) override {
      if (answers.appendAttachment) answers.appendAttachment(image);
    }
    bool isAuthenticated() override { return answers.isAuthenticated && answers.isAuthenticated(); }
    void showDesignCentre() override {
      if (answers.showDesignCentre) answers.showDesignCentre();
    }
    void navigateDesign(const DesignWebNavTarget& target, DesignNavEntry entry) override {
      if (answers.navigateDesign) answers.navigateDesign(target, entry);
    }
    void openCloudDoc(const QString& docId, const std::optional<QString>& anchor) override {
      if (answers.openCloudDoc) answers.openCloudDoc(docId, anchor);
    }
    void openReportWindow(const QUrl& report) override {
      if (answers.openReportWindow) answers.openReportWindow(report);
    }
    void openMainWindow() override {
      if (answers.openMainWindow) answers.openMainWindow();
    }
    void ensureChatSession(std::function<void(bool)> done) override {
      if (answers.ensureChatSession)
        answers.ensureChatSession(std::move(done));
      else
        done(true);
    }
    void sendAsNewChat(const QString& text) override {
      if (answers.sendAsNewChat) answers.sendAsNewChat(text);
    }
    void refreshPersonaBadge() override {
      if (answers.refreshPersonaBadge) answers.refreshPersonaBadge();
    }
    bool personaLocalFolder(const QString& type, const QMap<QString, QString>& payload) override {
      if (!answers.personaLocalFolder) return false;
      answers.personaLocalFolder(type, payload);
      return true;
    }
    void reloadDocInbox() override {
      if (answers.reloadDocInbox) answers.reloadDocInbox();
    }
    FakeWebPageNeighbours& answers;
  };
};
