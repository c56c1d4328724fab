#pragma once

#include <QLatin1String>
#include <QString>

#include <array>
#include <optional>
#include <type_traits>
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

// The `raw` and `fromRaw` of the enum that `table` lists, so an enum's header names its texts
// once and needs no functions of its own: `using FooText = EnumRawText::Texts<fooTexts>;`.
template <const auto& table>
struct Texts {
  using Enum = typename std::remove_cvref_t<decltype(table)>::value_type::first_type;
  static QString raw(Enum value) { return EnumRawText::raw(table, value); }
  static std::optional<Enum> fromRaw(const QString& text) {
    return EnumRawText::fromRaw(table, text);
  }
};

}  // namespace EnumRawText
