#pragma once

#include "features/accesskeys/CliKeyRecords.h"

#include <QWidget>

class CliKeyService;
class ThemeManager;

// One access key in the tab's list: label and status badge, the key's visible beginning, its
// scopes as chips, when it was last used and when it expires or was revoked, and (for rows of
// the active list) the buttons that act on it.
class CliKeyRow : public QWidget {
  Q_OBJECT

 public:
  enum class BadgeColour { green, orange, secondary };
  struct Badge {
    QString text;
    BadgeColour colour;
    bool operator==(const Badge&) const = default;
  };

  CliKeyRow(const CliAccessKey& key, bool showsButtons, CliKeyService& service,
            ThemeManager& theme, QWidget* parent = nullptr);

  static Badge statusBadge(const CliAccessKey& key);
  // Last use, then the revocation or the expiry, each with its time.
  static QStringList timeLines(const CliAccessKey& key);
  // The renew button's title ("重新启用" or "续期"), none when the key offers neither.
  static std::optional<QString> renewTitle(const CliAccessKey& key);

 Q_SIGNALS:
  void scopeEditRequested(const CliAccessKey& key);
  void renameRequested(const CliAccessKey& key);
  void revokeRequested(const CliAccessKey& key);
};
