#pragma once

// The slide-deck generator as the tenant reset sees it: the previous account's deck and running
// generation are dropped, then the new account's interrupted generation is offered again.
class ResumableDeckGenerator {
 public:
  virtual ~ResumableDeckGenerator() = default;
  virtual bool isGenerating() const = 0;
  virtual void loadResumableCheckpoint() = 0;
  // Ends a running generation (its checkpoint stays in the earlier account's folder), empties
  // the shown deck and the page, so nothing of the earlier account is exported or shared.
  virtual void dropAccountWork() = 0;
};

// No deck generator: nothing runs, nothing is shown, nothing waits to resume.
class NullResumableDeckGenerator final : public ResumableDeckGenerator {
 public:
  bool isGenerating() const override { return false; }
  void loadResumableCheckpoint() override {}
  void dropAccountWork() override {}
};
