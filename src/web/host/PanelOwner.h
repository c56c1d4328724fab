#pragma once

#include <QString>

#include <optional>

// Whose tab list it is: a chat session, a project or an office document, each by its id.
// The id is kept in NFC, so equal owners compare equal whatever their spelling.
struct PanelOwner {
  enum class Kind { session, project, document };

  static PanelOwner session(const QString& id) { return {Kind::session, id}; }
  static PanelOwner project(const QString& id) { return {Kind::project, id}; }
  static PanelOwner document(const QString& id) { return {Kind::document, id}; }

  PanelOwner(Kind kind, const QString& id);

  Kind kind() const { return kind_; }
  const QString& id() const { return id_; }

  // "s:", "p:" or "d:" followed by the id.
  QString key() const;
  // The owner of a key written by key(); none for another prefix.
  static std::optional<PanelOwner> fromKey(const QString& key);

  friend bool operator==(const PanelOwner&, const PanelOwner&) = default;

 private:
  Kind kind_;
  QString id_;
};

inline size_t qHash(const PanelOwner& owner, size_t seed = 0) {
  return qHash(owner.id(), seed) ^ size_t(owner.kind());
}
