#pragma once

#include <optional>

// The persona notices' badge as the tenant reset sees it: a generation that outdates answers
// of the previous tenant, the pending total shown on the launcher badge, and its refresh.
class PersonaBadgeNotice {
 public:
  virtual ~PersonaBadgeNotice() = default;
  virtual int generation() const = 0;
  virtual void setGeneration(int generation) = 0;
  virtual void setBadgeTotal(std::optional<int> total) = 0;
  // Shows badgeTotal on the launcher badge, or clears it when absent or 0.
  virtual void applyDockBadge() = 0;
  // Fetches the pending total for `generation` and updates the badge.
  virtual void refreshBadge(int generation) = 0;
};

// No persona badge: a tenant reset has no badge to clear or refresh.
class NullPersonaBadgeNotice final : public PersonaBadgeNotice {
 public:
  int generation() const override { return 0; }
  void setGeneration(int) override {}
  void setBadgeTotal(std::optional<int>) override {}
  void applyDockBadge() override {}
  void refreshBadge(int) override {}
};
