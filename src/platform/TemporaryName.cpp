#include "platform/TemporaryName.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {

constexpr char kInfix[] = ".velto-";
constexpr char kSuffix[] = ".tmp";
constexpr char kLockSuffix[] = ".lock";

}  // namespace

namespace TemporaryName {

QByteArray beside(const QByteArray& name) {
  return "." + name + kInfix + QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
         kSuffix;
}

namespace {

bool isTemporary(const QByteArray& entry) {
  if (!entry.startsWith('.') || !entry.endsWith(kSuffix)) return false;
  const QByteArray stem = entry.chopped(qsizetype(sizeof kSuffix) - 1);
  const qsizetype infix = stem.lastIndexOf(kInfix);
  // The name between the leading dot and the infix is not empty.
  if (infix < 2) return false;
  const QByteArray digits = stem.mid(infix + qsizetype(sizeof kInfix) - 1);
  if (digits.isEmpty() || digits.size() > 16) return false;
  return std::all_of(digits.cbegin(), digits.cend(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

bool matches(const QByteArray& entry) {
  return isTemporary(entry) || (entry.endsWith(kLockSuffix) &&
                                isTemporary(entry.chopped(qsizetype(sizeof kLockSuffix) - 1)));
}

}  // namespace TemporaryName
