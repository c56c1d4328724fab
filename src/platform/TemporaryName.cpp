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

// Whether `stem` is ".<name>.velto-<hex>".
bool isStem(const QByteArray& stem) {
  if (!stem.startsWith('.')) return false;
  const qsizetype infix = stem.lastIndexOf(kInfix);
  // The name between the leading dot and the infix is not empty.
  if (infix < 2) return false;
  const QByteArray digits = stem.mid(infix + qsizetype(sizeof kInfix) - 1);
  if (digits.isEmpty() || digits.size() > 16) return false;
  return std::all_of(digits.cbegin(), digits.cend(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isTemporary(const QByteArray& entry) {
  return entry.endsWith(kSuffix) && isStem(entry.chopped(qsizetype(sizeof kSuffix) - 1));
}

bool isLockOf(const QByteArray& entry, bool (*test)(const QByteArray&)) {
  return entry.endsWith(kLockSuffix) && test(entry.chopped(qsizetype(sizeof kLockSuffix) - 1));
}

}  // namespace

bool matches(const QByteArray& entry) {
  return isTemporary(entry) || isLockOf(entry, isTemporary);
}

bool matchesEarlierForm(const QByteArray& entry) {
  return isStem(entry) || isLockOf(entry, isStem);
}

}  // namespace TemporaryName
