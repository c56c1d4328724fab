#pragma once

#include <QLatin1String>
#include <QString>

#include <array>
#include <optional>
#include <utility>

// The stored texts of a small enumeration, kept as one table per enum so that writing and
// reading cannot drift apart.
namespace EnumRawText {

template <typename Enum, std::size_t N>
using Table = std::array<std::pair<Enum, const char*>, N>;

template <typename Enum, std::size_t N>
QString raw(const Table<Enum, N>& table, Enum value) {
  for (const auto& [entry, text] : table) {
    if (entry == value) return QString::fromLatin1(text);
  }
  return {};
}

template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(const Table<Enum, N>& table, const QString& text) {
  for (const auto& [entry, entryText] : table) {
    if (text == QLatin1String(entryText)) return entry;
  }
  return std::nullopt;
}

}  // namespace EnumRawText
