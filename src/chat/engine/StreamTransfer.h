#pragma once

// The request of a running chat stream, as the engine's bookkeeping sees it: something it can
// cancel and ask whether it has ended. The stream transport implements it.
class StreamTransfer {
 public:
  virtual ~StreamTransfer() = default;
  virtual void cancel() = 0;
  virtual bool hasEnded() const = 0;
};
