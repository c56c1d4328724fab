#pragma once

#include <QString>

#include <optional>
#include <variant>

// What the main window's third column beside the chat shows: a web page, a spreadsheet file
// or the thinking steps of the current reply (the default).
struct ThirdPanel {
  struct Web {
    QString url;
    QString title;
    std::optional<QString> kzqToken;
    std::optional<QString> originURL;
    friend bool operator==(const Web&, const Web&) = default;
  };
  struct Excel {
    QString filePath;
    friend bool operator==(const Excel&, const Excel&) = default;
  };
  struct Thinking {
    friend bool operator==(const Thinking&, const Thinking&) = default;
  };

  std::variant<Thinking, Web, Excel> value;

  friend bool operator==(const ThirdPanel&, const ThirdPanel&) = default;
};
