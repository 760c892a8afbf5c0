// Plain second models of the rules that the fuzz targets check the system
// against: written for clarity, with std::string, and without its code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kiv::fuzz {

// 0 Narrow, 1 Wide, 2 ThreeDigit.
inline std::string modelField(std::int32_t value, int format) {
  if (format == 2) {
    char s[16];
    if (value < 0 || value >= 100000) return "***";
    if (value >= 1000) {
      // Three characters in either branch: 1000 gives " 1k", 12345 gives "12k" and 42 gives " 42".
      std::snprintf(s, sizeof s, "%2dk", static_cast<int>(value / 1000));
    } else {
      std::snprintf(s, sizeof s, "%3d", static_cast<int>(value));
    }
    return s;
  }
  const std::string digits = std::to_string(value);
  const int width = format == 0 ? 3 : 7;
  const int spaces = format == 0 ? 5 : 9;
  // The padding is a fixed total, split around the number: 42 in Narrow has 1 space before and 4
  // after. A number wider than `width` gets all of it behind, so the field grows.
  const int lead =
      static_cast<int>(digits.size()) < width ? width - static_cast<int>(digits.size()) : 0;
  return std::string(static_cast<std::size_t>(lead), ' ') + digits +
         std::string(static_cast<std::size_t>(spaces - lead), ' ');
}

inline std::string modelLine(const std::string& lineTemplate, int rank, const std::string& name,
                             std::int32_t value, int format) {
  std::string line = lineTemplate;
  // Marks the characters that still come from the template, so that a '#' or '!' inside an
  // inserted name is not taken for a placeholder.
  std::vector<bool> fromTemplate(line.size(), true);
  // Positions count from 1. A write past the end is dropped, so '!' and '@' never lengthen the
  // line.
  const auto write = [&](std::size_t p, char c, bool origin) {
    if (p >= 1 && p <= line.size()) {
      line[p - 1] = c;
      fromTemplate[p - 1] = origin;
    }
  };
  const auto placeholder = [&](std::size_t p, char c) {
    return p <= line.size() && line[p - 1] == c && fromTemplate[p - 1];
  };
  // The bound is the template's length, not the line's: in "#!" with a Narrow 5, the field pushes
  // '!' to position 8, which the loop never reaches, so it stays.
  for (std::size_t i = 1; i <= lineTemplate.size(); ++i) {
    if (placeholder(i, '!')) {
      const std::string two = rank == 100  ? "00"
                              : rank >= 10 ? std::to_string(rank)
                                           : std::to_string(rank) + " ";
      write(i, two[0], false);
      write(i + 1, two[1], false);
    }
    if (placeholder(i, '@')) {
      // Up to ten characters behind '@' move to just after the name, taken before the writes below
      // overwrite them. "@ABC" with the name "Bob" becomes "BobA". Their origins move along, so a
      // placeholder among them still counts.
      const std::string tail = i < line.size() ? line.substr(i, 10) : "";
      const std::vector<bool> tailOrigin(fromTemplate.begin() + static_cast<long>(i),
                                         fromTemplate.begin() + static_cast<long>(i + tail.size()));
      for (std::size_t k = 0; k < tail.size(); ++k)
        write(i + name.size() + k, tail[k], tailOrigin[k]);
      for (std::size_t k = 0; k < name.size(); ++k) write(i + k, name[k], false);
    }
    if (placeholder(i, '#')) {
      const std::string field = modelField(value, format);
      // Unlike the other two, this inserts, pushing the rest to the right. `fromTemplate` must
      // change and be cut at 255 in step with the line.
      line.replace(i - 1, 1, field);
      fromTemplate.erase(fromTemplate.begin() + static_cast<long>(i - 1));
      fromTemplate.insert(fromTemplate.begin() + static_cast<long>(i - 1), field.size(), false);
      if (line.size() > 255) {
        line.resize(255);
        fromTemplate.resize(255);
      }
    }
  }
  return line;
}

// The period's fields of a header or footer: at each '{' that starts
// "{NAME}" or "{NAME,N}" (NAME one of the three, N one or two digits worth
// 1 to 80) the field, else the '{' as it is.
inline std::string modelFields(const std::string& text, const std::string values[3]) {
  const char* const names[3] = {"PERIOD", "FROM", "TO"};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (int n = 0; n < 3 && text[i] == '{' && !replaced; ++n) {
      const std::string head = std::string("{") + names[n];
      if (text.compare(i, head.size(), head) != 0) continue;
      std::size_t j = i + head.size();
      if (j < text.size() && text[j] == '}') {
        out += values[n];
        i = j + 1;
        replaced = true;
        break;
      }
      if (j >= text.size() || text[j] != ',') continue;
      std::size_t k = j + 1;
      while (k < text.size() && k - j <= 3 && text[k] >= '0' && text[k] <= '9') ++k;
      // The loop above stops after three digits, enough for "{TO,100}" to be refused here, and
      // keeps the number given to stoi short.
      const std::size_t digits = k - j - 1;
      if (digits < 1 || digits > 2 || k >= text.size() || text[k] != '}') continue;
      const int columns = std::stoi(text.substr(j + 1, digits));
      if (columns < 1 || columns > 80) continue;
      // Cut or padded to exactly N columns: "2027" gives "20" for 2 and "2027" with two spaces for
      // 6.
      std::string value = values[n].substr(0, static_cast<std::size_t>(columns));
      value.resize(static_cast<std::size_t>(columns), ' ');
      out += value;
      i = k + 1;
      replaced = true;
    }
    // Steps over one character only, so "{{TO}" gives a '{' and then the field. Inserted values go
    // straight to `out` and are not searched again.
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace kiv::fuzz
