#pragma once

#include <QString>

#include <optional>

// What the persona notices ask of the areas above them. Each null object stands for the
// neighbour's absence: no notification, no page, no launcher.

// The desktop notifications, posted with the persona kinds' identifiers and user info.
class PersonaNotices {
 public:
  virtual ~PersonaNotices() = default;
  virtual void postDraft(const QString& title, const QString& body, const QString& draftId,
                         const QString& matterId, const QString& tenantCode) = 0;
  virtual void postTalk(const QString& tab, const QString& tenantCode, const QString& title,
                        const QString& body) = 0;
};

class NullPersonaNotices final : public PersonaNotices {
 public:
  void postDraft(const QString&, const QString&, const QString&, const QString&,
                 const QString&) override {}
  void postTalk(const QString&, const QString&, const QString&, const QString&) override {}
};

// The main window, brought up before the persona page shows in it.
class PersonaMainWindow {
 public:
  virtual ~PersonaMainWindow() = default;
  virtual void openMainWindow() = 0;
};

class NullPersonaMainWindow final : public PersonaMainWindow {
 public:
  void openMainWindow() override {}
};

// The number on the desktop's launcher entry and on the tray icon; none removes it.
class PersonaLauncherBadge {
 public:
  virtual ~PersonaLauncherBadge() = default;
  virtual void show(std::optional<qint64> count) = 0;
};

class NullPersonaLauncherBadge final : public PersonaLauncherBadge {
 public:
  void show(std::optional<qint64>) override {}
};
