#pragma once

#include <QList>

#include <array>
#include <cstddef>

// A small enumeration's table: each value in order with the fixed texts that go with it (a
// label, a stored word, a file type), so that the texts of one value cannot drift apart.
template <typename Enum, std::size_t TextCount>
struct EnumRow {
  Enum value;
  std::array<const char*, TextCount> texts;
};

// The table's values in its order.
template <typename Enum, std::size_t TextCount, std::size_t N>
QList<Enum> enumValues(const EnumRow<Enum, TextCount> (&rows)[N]) {
  QList<Enum> values;
  for (const auto& row : rows) values << row.value;
  return values;
}

// The row of `value`, or none when the table lacks it.
template <typename Enum, std::size_t TextCount, std::size_t N>
const EnumRow<Enum, TextCount>* enumRow(const EnumRow<Enum, TextCount> (&rows)[N], Enum value) {
  for (const auto& row : rows)
    if (row.value == value) return &row;
  return nullptr;
}
