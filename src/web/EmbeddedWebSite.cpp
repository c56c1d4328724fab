#include "web/EmbeddedWebSite.h"

namespace {

QStringList list(std::initializer_list<const char*> names) {
  QStringList out;
  for (const char* name : names) out << QString::fromLatin1(name);
  return out;
}

EmbeddedWebSite make(const char* id, const QString& logTag, const QString& displayName,
                     EmbeddedWebSite::BaseURL base, EmbeddedWebSite::OnScreen onScreen) {
  EmbeddedWebSite site;
  site.id = QString::fromLatin1(id);
  site.logTag = logTag;
  site.displayName = displayName;
  site.base = std::move(base);
  site.isOnScreen = std::move(onScreen);
  return site;
}

}  // namespace

std::optional<QUrl> EmbeddedWebSite::parseBase(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (text.trimmed().isEmpty() || !url.isValid()) return std::nullopt;
  return url;
}

EmbeddedWebSite EmbeddedWebSite::design(BaseURL base, OnScreen onScreen) {
  EmbeddedWebSite site = make("design", QStringLiteral("DesignWeb"), QStringLiteral("设计平台"),
                              std::move(base), std::move(onScreen));
  site.capabilities = list({"auth.request", "tenant.changed", "theme.changed", "notify.show",
                            "nav.open", "chat.attach"});
  DesignWebNavTarget landing;
  landing.page = QStringLiteral("home");
  site.defaultLanding = landing;
  site.homePath = QStringLiteral("/");
  site.writesLegacyLocalStorage = true;
  site.declinesUnknownTypes = true;
  site.popupTitle = QStringLiteral("Tessmar设计");
  site.notifyKind = QStringLiteral("design_web");
  return site;
}

EmbeddedWebSite EmbeddedWebSite::projects(BaseURL base, OnScreen onScreen) {
  EmbeddedWebSite site = make("projects", QStringLiteral("ProjectsWeb"),
                              QStringLiteral("Tessmar项目"), std::move(base), std::move(onScreen));
  site.capabilities = list({"auth.request", "tenant.changed", "notify.show", "nav.open",
                            "chat.attach", "theme.changed", "persona.changed", "persona.open",
                            "todo.changed", "tasks.changed", "design.open", "persona.localFolder"});
  site.inboundExtras = list({"chat.open", "persona.badge.changed", "persona.localFolder.pick",
                             "persona.localFolder.syncNow", "persona.localFolder.unbind",
                             "persona.localFolder.status"});
  site.homePath = QStringLiteral("/my");
  site.popupTitle = QStringLiteral("Tessmar项目");
  site.notifyKind = QStringLiteral("projects_web");
  return site;
}

EmbeddedWebSite EmbeddedWebSite::library(BaseURL base, OnScreen onScreen) {
  EmbeddedWebSite site = make("velto", QStringLiteral("VeltoWeb"), QStringLiteral("资料库"),
                              std::move(base), std::move(onScreen));
  site.capabilities =
      list({"chat.skillIntent", "chat.context", "chat.turnContext", "chat.file.open",
            "auth.request", "tenant.changed", "theme.changed", "asset.attach", "cloud_doc.open",
            "report.open", "file.preview", "design.open", "canvas.open"});
  site.inboundExtras = list({"nav.open", "chat.open", "docInbox.badge.changed"});
  site.homePath = QStringLiteral("/assetLibrary?inbox=0");
  site.popupTitle = QStringLiteral("Velto");
  site.notifyKind = QStringLiteral("velto_web");
  return site;
}

EmbeddedWebSite EmbeddedWebSite::settings(BaseURL base, OnScreen onScreen) {
  EmbeddedWebSite site = make("settings", QStringLiteral("SettingsWeb"), QStringLiteral("设置"),
                              std::move(base), std::move(onScreen));
  site.capabilities = list({"auth.request", "tenant.changed", "theme.changed", "settings.v1"});
  site.homePath = QStringLiteral("/settings");
  site.popupTitle = QStringLiteral("Velto 设置");
  site.notifyKind = QStringLiteral("settings_web");
  return site;
}

EmbeddedWebSite EmbeddedWebSite::documentChat(BaseURL base, OnScreen onScreen) {
  EmbeddedWebSite site = make("velto", QStringLiteral("DocumentChat"), QStringLiteral("文档对话"),
                              std::move(base), std::move(onScreen));
  site.capabilities =
      list({"auth.request", "tenant.changed", "theme.changed", "chat.context", "chat.turnContext",
            "chat.document.v1", "chat.document.header.v1", "chat.file.open"});
  site.homePath = QStringLiteral("/chat?newChat=1");
  site.declinesUnknownTypes = true;
  site.popupTitle = QStringLiteral("文档对话");
  site.notifyKind = QStringLiteral("velto_web");
  return site;
}
