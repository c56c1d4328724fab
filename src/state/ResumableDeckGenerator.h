#pragma once

// The slide-deck generator as the tenant reset sees it: the checkpoint of an interrupted
// generation is reloaded for the new account unless a generation is running.
class ResumableDeckGenerator {
 public:
  virtual ~ResumableDeckGenerator() = default;
  virtual bool isGenerating() const = 0;
  virtual void loadResumableCheckpoint() = 0;
};
