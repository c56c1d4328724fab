#pragma once

#include "state/H5PreviewInfo.h"

#include <QMap>
#include <QString>

#include <optional>
#include <utility>

class SettingsStore;

// The H5 page the preview panel showed for each chat session, one bucket per tenant in the
// settings file ("h5PanelCache." + tenant, a JSON snapshot {tenant, entries}). The platform
// token is never stored. Main thread only; session ids compare after NFC.
struct H5PanelCacheStore {
  QString tenant;
  QMap<QString, H5PreviewInfo> entries;
  std::optional<QString> loadNote;  // what the load dropped or merged, for the caller's log
  SettingsStore* defaults = nullptr;

  // Reads the tenant's bucket (a bucket that does not decode or names another tenant is
  // dropped whole) and merges, then removes, the old untenanted "h5PanelCache".
  static H5PanelCacheStore load(const QString& tenant, SettingsStore& defaults);
  // Writes the bucket, or removes it when `entries` is empty.
  static void save(const QString& tenant, const QMap<QString, H5PreviewInfo>& entries,
                   SettingsStore& defaults);
  void save() const;
  // Removes "h5PanelCache" and every "h5PanelCache.<tenant>".
  static void purgeAll(SettingsStore& defaults);

  // The session's page, or none; a cached live report of another session is dropped and saved
  // away, and the note says so.
  std::pair<std::optional<H5PreviewInfo>, std::optional<QString>> entryForSession(
      const QString& sessionId);
  void setEntry(const QString& sessionId, const std::optional<H5PreviewInfo>& panel);
};
