#pragma once

#include "features/accesskeys/CliKeyRecords.h"
#include "features/accesskeys/CliKeyRevealSheet.h"
#include "features/accesskeys/CliKeySheets.h"
#include "ui/KitConfirmSheet.h"

#include <QPointer>
#include <QWidget>

class CliKeyService;
class KitButton;
class QVBoxLayout;
class ThemeManager;

// The access-keys page of the settings: the keys of the current tenant with their actions, the
// folded group of revoked keys, the sign-in notice and the banners, and the sheets that create,
// re-scope, rename and reveal keys. All data and every operation are the key service's; the
// tab keeps only which sheet is open. It has no scroll view of its own: its host scrolls it.
class CliKeysPrefsTab : public QWidget {
  Q_OBJECT

 public:
  CliKeysPrefsTab(CliKeyService& service, ThemeManager& theme, QString installerBaseURL,
                  QWidget* parent = nullptr);

  // "yyyy-MM-dd HH:mm" in zh_CN and the local zone, whatever the desktop's locale.
  static QString formatTime(const QDateTime& time) { return formatKeyTime(time); }

  void refreshList();
  void openCreate();
  void openScopeEdit(const CliAccessKey& key);
  void openRename(const CliAccessKey& key);
  void askRevoke(const CliAccessKey& key);
  void toggleRevokedGroup();

  KitButton* refreshButton() const { return refresh_; }
  KitButton* createButton() const { return create_; }
  CliKeyCreateSheet* createSheet() const { return createSheet_; }
  CliKeyScopeEditSheet* scopeEditSheet() const { return scopeEditSheet_; }
  CliKeyRenameSheet* renameSheet() const { return renameSheet_; }
  CliKeyRevealSheet* revealSheet() const { return revealSheet_; }
  KitConfirmSheet* revokeSheet() const { return revokeSheet_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  void followCreated();
  QWidget* placeholder(const QString& message, const QString& symbol, bool spinner,
                       QWidget* parent);
  QWidget* banner(const QString& message, const QColor& colour, const QString& symbol,
                  QWidget* parent);

  CliKeyService& service_;
  ThemeManager& theme_;
  QString installerBaseURL_;
  QString computerName_;
  bool showRevokedGroup_ = false;
  QVBoxLayout* layout_;
  KitButton* refresh_;
  KitButton* create_;
  QWidget* main_ = nullptr;
  QPointer<CliKeyCreateSheet> createSheet_;
  QPointer<CliKeyScopeEditSheet> scopeEditSheet_;
  QPointer<CliKeyRenameSheet> renameSheet_;
  QPointer<CliKeyRevealSheet> revealSheet_;
  QPointer<KitConfirmSheet> revokeSheet_;
};
