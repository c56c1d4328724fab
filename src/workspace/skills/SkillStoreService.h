#pragma once

#include "core/ObservableField.h"
#include "core/OwnerStamp.h"
#include "state/TenantResettable.h"
#include "workspace/skills/SkillCatalog.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ConfigManager;
class QNetworkAccessManager;
class ServiceEndpoint;

// Why an install failed, with the text the catalogue shows.
struct SkillError {
  enum class Kind {
    downloadFailed,    // the package reply said no; `detail` is its "msg"
    invalidURL,        // no package address, or one that is neither https nor loopback
    invalidPackage,    // the package is not strict base64
    extractionFailed,  // the archive was refused or could not be unpacked
    invalidId,         // the id is not a single folder name
    transport,         // `detail` is the HTTP client's reason
    decoding,          // `detail` says what the reply lacked
    superseded,        // a sign-out, another user or a tenant switch came before it landed
    usersOwnSkill,     // a skill the user made stands under the id; nothing was written
    trashFailed,       // the user's skill could not go to the Trash; `detail` says why
  };
  Kind kind;
  QString detail;

  QString description() const;
};

using SkillSet = QSet<QString>;

// The skill store behind the skill centre: the tenant's catalogue, installing a catalogue
// package into the skills folder, uninstalling, and the ids installed on this machine. One per
// process, on the main thread; views observe the fields below.
class SkillStoreService : public QObject, public TenantResettable {
  Q_OBJECT

 public:
  using InstallCompletion = std::function<void(const std::optional<SkillError>&)>;
  // What an install does where a skill of the user's own stands under the item's id (see
  // SkillsFolder::holdsUsersOwn): refuse, or move it to the user's Trash first.
  enum class OverUsersOwn { refuse, moveToTrash };

  static constexpr int catalogTimeoutMs = 15'000;
  static constexpr int packageTimeoutMs = 30'000;

  // Requests go to `endpoint` with its common headers through `session`; a catalogue reply
  // is applied only while `config`'s owner is the one that asked. Lists the installed skills.
  SkillStoreService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                    const ConfigManager& config, QObject* parent = nullptr);

  // The app's service; fails loudly before the app made it.
  static SkillStoreService& shared();

  // The last catalogue that arrived, in the reply's order.
  VELTO_OBSERVABLE(SkillCatalogItems, catalog, setCatalog, {})
  // Raised by one at each tenant switch; the skill centre reloads on it.
  VELTO_OBSERVABLE(int, tenantGeneration, setTenantGeneration, 0)
  VELTO_OBSERVABLE(bool, isLoading, setIsLoading, false)
  // The text of the last catalogue failure; the previous catalogue stays with it.
  VELTO_OBSERVABLE(std::optional<QString>, errorMessage, setErrorMessage, std::nullopt)
  // The folder names of the installed skills.
  VELTO_OBSERVABLE(SkillSet, installedSkillIds, setInstalledSkillIds, {})
  // Those of them that came from the store (their folder carries the install's marker); the
  // rest were made on this machine and list as the user's own skills.
  VELTO_OBSERVABLE(SkillSet, storeInstalledSkillIds, setStoreInstalledSkillIds, {})
  // Where the last install that took the place of a skill of the user's own put that skill: its
  // folder in the user's Trash. Set before that install completes.
  VELTO_OBSERVABLE(std::optional<QString>, ownSkillTrashedAt, setOwnSkillTrashedAt, std::nullopt)

 public:
  // Every outcome lands in the fields above; nothing else is reported.
  void fetchCatalog();
  // Downloads the item's package and unpacks it into the skills folder under the item's id;
  // completes on the main thread once `installedSkillIds` holds it, or with the error. An
  // install belongs to the owner who asked: a reply or an unpack that comes after the owner
  // changed completes as `superseded`, and a dropped reply unpacks nothing. The user's own skill
  // under the id is decided on right before the unpack, so one that appeared meanwhile counts.
  void install(const SkillCatalogItem& item, InstallCompletion completion,
               OverUsersOwn over = OverUsersOwn::refuse);
  // Removes the skill's folder; none when it is gone (or was never there), else the reason.
  std::optional<QString> uninstall(const QString& id);
  // The catalogue's removal: the same, but only of a folder that holds the store's marker; a
  // skill of the user's own under that id stays, with the reason.
  std::optional<QString> uninstallFromStore(const QString& id);
  // Whether the start's sweep of staging folders is done (installs unpack only after it).
  bool stagingSwept() const { return stagingSwept_; }
  // Rebuilds `installedSkillIds` and `storeInstalledSkillIds` from the skills folder.
  void refreshInstalled();
  // Empties the catalogue, the error and the extra capabilities, and raises the generation;
  // the installed skills do not depend on the tenant.
  void resetForTenantSwitch();
  void resetForTenantChange() override { resetForTenantSwitch(); }

  // What the chat gateway's register frame announces after its own capabilities. Nothing adds
  // to it yet; a tenant switch empties it.
  const QStringList& extraClientCapabilities() const { return extraClientCapabilities_; }

  // What this machine knows of the agent's loaded skills: the built-in ones ("go_builtin") and
  // each installed folder ("user", with its skill.yaml's description).
  QList<LoadedSkillInfo> loadedSkillsOnThisMachine() const;

 private:
  void finishInstall(const QString& id, const QString& version, const QByteArray& archive,
                     const OwnerStamp& stamp, OverUsersOwn over, InstallCompletion completion);

  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& session_;
  const ConfigManager& config_;
  int pendingFetches_ = 0;
  QStringList extraClientCapabilities_;
  // Until the start's sweep of staging folders is done, unpacks wait here.
  bool stagingSwept_ = false;
  QList<std::function<void()>> waitingForSweep_;
};
