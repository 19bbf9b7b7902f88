// Text conversion and connect-string handling of the ODBC driver.

#include "platform/db/odbc_internal.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace zanq {

namespace detail {

namespace {

// Bytes go through unsigned char because tolower is undefined for negative char values.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// One "key=value" entry of a connect string, as positions in the text.
struct Entry {
  std::string_view key;    // trimmed
  std::string_view value;  // trimmed, braces removed
  size_t begin = 0;        // first character of the entry
  size_t end = 0;          // one past its last character (the ';' excluded)
};

// Splits at ';' outside braces. A value in braces may hold ';' and "}}"
// stands for one '}' (the ODBC rule); we only need to find its end.
std::vector<Entry> SplitConnectString(std::string_view s) {
  // The key and value views point into s, so the entries are usable only while that text lives.
  std::vector<Entry> entries;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t begin = pos;
    size_t eq = std::string_view::npos;
    size_t i = pos;
    std::string_view value;
    bool braced = false;
    while (i < s.size() && s[i] != ';') {
      // Only the first '=' separates: "K=a=b" gives key K and value "a=b".
      if (s[i] == '=' && eq == std::string_view::npos) {
        eq = i;
        size_t v = i + 1;
        while (v < s.size() && s[v] == ' ') ++v;
        if (v < s.size() && s[v] == '{') {
          size_t close = v + 1;
          while (close < s.size()) {
            if (s[close] == '}') {
              if (close + 1 < s.size() && s[close + 1] == '}') {
                close += 2;
                continue;
              }
              break;
            }
            ++close;
          }
          // For "K={v;2}", v is 2 and close is 6, so three characters from position 3 give "v;2".
          // Without a closing brace, close stops at the end of the text and the value is all that
          // remains.
          value = s.substr(v + 1, std::min(close, s.size()) - v - 1);
          braced = true;
          // Jumping past the brace keeps a ';' inside it from ending the entry. Text between the
          // brace and the next ';' counts towards the entry's range but not its value.
          i = std::min(close + 1, s.size());
          continue;
        }
      }
      ++i;
    }
    Entry e;
    e.begin = begin;
    e.end = i;
    if (eq != std::string_view::npos) {
      e.key = Trim(s.substr(begin, eq - begin));
      e.value = braced ? value : Trim(s.substr(eq + 1, i - eq - 1));
    } else {
      // Without '=' the whole piece is the key and the value stays empty.
      e.key = Trim(s.substr(begin, i - begin));
    }
    // Pieces with an empty key, as from ";;" or "=x", yield no entry.
    if (!e.key.empty()) entries.push_back(e);
    pos = i + 1;
  }
  return entries;
}

}  // namespace

std::optional<std::string> ConnectStringValue(std::string_view connect_string,
                                              std::string_view key) {
  std::optional<std::string> found;
  for (const Entry& e : SplitConnectString(connect_string)) {
    // No early exit: when a key is repeated, the last entry wins.
    if (EqualsIgnoreCase(e.key, key)) found = std::string(e.value);
  }
  return found;
}

std::string WithConnectStringValue(std::string_view connect_string, std::string_view key,
                                   std::string_view value) {
  // The value is joined as given, so one that needs braces must arrive with them.
  std::string entry = std::string(key) + "=" + std::string(value);
  std::vector<Entry> entries = SplitConnectString(connect_string);
  // Searches from the back to change the same entry that ConnectStringValue reads. Setting PWD to
  // c in "PWD=a;PWD=b" replaces positions 6 to 11 and gives "PWD=a;PWD=c".
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (EqualsIgnoreCase(it->key, key)) {
      std::string out(connect_string);
      out.replace(it->begin, it->end - it->begin, entry);
      return out;
    }
  }
  std::string out(connect_string);
  if (!out.empty() && out.back() != ';') out.push_back(';');
  return out + entry;
}

std::string ScrubSecrets(std::string_view text, std::string_view password) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  auto starts_with_key = [&](size_t at, std::string_view key) {
    if (at + key.size() > text.size()) return false;
    // The key must start a word, so the PWD inside "OLDPWD=" does not match.
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_'))
      return false;
    return EqualsIgnoreCase(text.substr(at, key.size()), key);
  };
  while (i < text.size()) {
    size_t key_len = 0;
    for (std::string_view key : {std::string_view("PASSWORD"), std::string_view("PWD")}) {
      if (starts_with_key(i, key)) {
        size_t j = i + key.size();
        while (j < text.size() && text[j] == ' ') ++j;
        if (j < text.size() && text[j] == '=') {
          // Counts the key, the blanks and the '=': 5 for "PWD =x". Zero means that no key starts
          // here.
          key_len = j + 1 - i;
          break;
        }
      }
    }
    if (key_len == 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    size_t j = i + key_len;
    while (j < text.size() && text[j] == ' ') ++j;
    if (j < text.size() && text[j] == '{') {
      size_t close = text.find('}', j + 1);
      j = close == std::string_view::npos ? text.size() : close + 1;
    } else {
      // Quotes, blanks and newlines also end an unbraced value, because the entry may sit inside
      // the prose of a message.
      while (j < text.size() && text[j] != ';' && text[j] != '\'' && text[j] != '"' &&
             text[j] != ' ' && text[j] != '\n')
        ++j;
    }
    out += "PWD=***";
    // The delimiter is not consumed; the next round copies it, so "PWD=x;DB=y" becomes
    // "PWD=***;DB=y".
    i = j;
  }
  // This second pass catches the password outside a key entry. The minimum length keeps short
  // passwords from blotting out ordinary text, and an empty one from matching at each position
  // without end.
  if (password.size() >= 3) {
    size_t at = 0;
    while ((at = out.find(password, at)) != std::string::npos) {
      out.replace(at, password.size(), "***");
      // Steps over the inserted asterisks, otherwise the password "***" would be found again
      // forever.
      at += 3;
    }
  }
  return out;
}

std::optional<int> PsqlRollbackLevel(std::string_view protocol) {
  size_t dash = protocol.rfind('-');
  // The dash must be the last character but one: in "7.4-2" it is at 3 and the size is 5. "7.4"
  // and "7.4-12" give nullopt.
  if (dash == std::string_view::npos || dash + 2 != protocol.size()) return std::nullopt;
  char c = protocol[dash + 1];
  if (c < '0' || c > '2') return std::nullopt;
  return c - '0';
}

}  // namespace detail

}  // namespace zanq
