#pragma once

#include "api/Tenant.h"
#include "ui/KitSheet.h"

#include <functional>
#include <optional>

class LoginActionButton;
class QLabel;
class QPushButton;
class TenantPickerRow;
class ThemeManager;

// The modal sheet in which a member of several teams picks the one to work in. It only shows
// the teams and reports the choice (`onSelect` on "进入团队") or the sign-out (`onLogout`); it
// never closes itself and Escape does not close it. The presenter closes it with dismiss().
// It draws in the current theme of `themes` and follows its changes.
class TenantPickerSheet : public KitSheet {
  Q_OBJECT

 public:
  using SelectHandler = std::function<void(const QString& code, const QString& name)>;

  static constexpr int width = 460;

  TenantPickerSheet(const QList<Tenant>& tenants, const std::optional<QString>& currentCode,
                    SelectHandler onSelect, std::function<void()> onLogout,
                    const ThemeManager& themes, QWidget* parent = nullptr);

  // The current code when the list holds it, else the first entry's; none for an empty list.
  static std::optional<QString> initialSelection(const QList<Tenant>& tenants,
                                                 const std::optional<QString>& currentCode);

  const std::optional<QString>& selectedCode() const { return selectedCode_; }
  const std::optional<QString>& hoveringCode() const { return hoveringCode_; }
  void select(const QString& code);
  // Reports the selected entry through onSelect; nothing without one.
  void confirm();
  // Closes the sheet; only its presenter does.
  void dismiss();

  QList<TenantPickerRow*> rows() const { return rows_; }
  LoginActionButton* confirmButton() const { return confirmButton_; }
  QPushButton* logoutButton() const { return logoutButton_; }

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refresh();
  // Sets the header's and the sign-out button's colours from the current theme.
  void applyTheme();

  QList<Tenant> tenants_;
  SelectHandler onSelect_;
  std::function<void()> onLogout_;
  std::optional<QString> selectedCode_;
  std::optional<QString> hoveringCode_;
  bool dismissing_ = false;
  QList<TenantPickerRow*> rows_;
  LoginActionButton* confirmButton_;
  QPushButton* logoutButton_;
  const ThemeManager& themes_;
  QLabel* symbol_;
  QLabel* title_;
  QLabel* subtitle_;
};
