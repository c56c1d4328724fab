#pragma once

#include "core/OwnerStamp.h"
#include "core/Port.h"

#include <QString>

#include <functional>
#include <optional>

class QByteArray;
struct ServiceResponse;

// The presigned upload of the design generation service, which the expense assistant uploads
// invoice files through. The app binds it; until then no file is stored.
class ExpenseUploads {
 public:
  using Completion = std::function<void(const std::optional<QString>& ossUrl)>;
  virtual ~ExpenseUploads() = default;
  // Reads the upload ticket's reply and puts `bytes` where it says; `completion` gets the stored
  // object's address, or none on any fault, on any thread.
  virtual void handleUploadTicket(const ServiceResponse& ticket, const QByteArray& bytes,
                                  const QString& mimeType, const OwnerStamp& owner,
                                  Completion completion) = 0;
};

class NullExpenseUploads : public ExpenseUploads {
 public:
  void handleUploadTicket(const ServiceResponse&, const QByteArray&, const QString&,
                          const OwnerStamp&, Completion completion) override {
    completion(std::nullopt);
  }
};

using ExpenseUploadsPort = Port<ExpenseUploads, NullExpenseUploads>;
