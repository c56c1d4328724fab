#pragma once

#include <QByteArray>

#include <optional>

// The desktop the keychain library reads when it picks its keyring. The library picks KWallet
// only on a desktop that reads as KDE, while the desktop services and every child process (the
// file manager, xdg-open) must see the desktop the user is on. A launch that wants the keyring
// of another desktop (the demo's and the tests' stand-in KWallet on a private bus) names it in
// VELTO_KEYRING_DESKTOP: the desktop reads as that while the library makes its one choice, at
// the keyring's first read, and as the user's again once the keyring has loaded.
class KeyringDesktop {
 public:
  static inline const char* const variable = "VELTO_KEYRING_DESKTOP";
  static inline const char* const desktopVariable = "XDG_CURRENT_DESKTOP";

  // Lends the named desktop, when one is named; before the keyring's first read.
  KeyringDesktop();
  // Puts the user's desktop back (unset when it was unset); again does nothing.
  void giveBack();
  bool isLent() const { return lent_; }

 private:
  bool lent_ = false;
  std::optional<QByteArray> own_;
};
