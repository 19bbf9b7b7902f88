/*
 * Scans SQL text character by character, without parsing it, to decide whether it holds a single
 * statement and to find its first word. Both entry points rely on one shared skipper, whose answer
 * has three meanings: the same position means there is nothing to skip, npos means a quote or
 * comment stays open, and another position is where scanning resumes. No state outlives a call,
 * and neither entry point needs the other to run first.
 */
#include "platform/db/sql_text.h"

#include <cctype>

namespace zanq {
namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Position just past the quoted part or comment that starts at `i`; `i`
// itself when none starts there; npos when it does not end.
size_t SkipQuotedOrComment(std::string_view s, size_t i) {
  const size_t n = s.size();
  const char c = s[i];
  auto until_closing = [&](char close, size_t from) -> size_t {
    for (size_t j = from; j < n; ++j) {
      if (s[j] != close) continue;
      // A doubled closing quote stands for itself inside the quote.
      if (close != ']' && j + 1 < n && s[j + 1] == close) {
        ++j;
        continue;
      }
      return j + 1;
    }
    return std::string_view::npos;
  };
  if (c == '\'' || c == '"' || c == '`') return until_closing(c, i + 1);
  if (c == '[') return until_closing(']', i + 1);
  // The E counts as a prefix only at the start of a word; in "TYPE'x'" it is the end of a name and
  // the quote is read as a plain one.
  if ((c == 'E' || c == 'e') && i + 1 < n && s[i + 1] == '\'' &&
      (i == 0 || !IsWordChar(s[i - 1]))) {
    // E'...': a backslash escapes the next character.
    for (size_t j = i + 2; j < n; ++j) {
      if (s[j] == '\\') {
        ++j;
      } else if (s[j] == '\'') {
        if (j + 1 < n && s[j + 1] == '\'') {
          ++j;
          continue;
        }
        return j + 1;
      }
    }
    return std::string_view::npos;
  }
  if (c == '-' && i + 1 < n && s[i + 1] == '-') {
    size_t end = s.find('\n', i);
    // The end of the text also closes a line comment, so this case gives n and not npos.
    return end == std::string_view::npos ? n : end + 1;
  }
  if (c == '/' && i + 1 < n && s[i + 1] == '*') {
    size_t end = s.find("*/", i + 2);
    return end == std::string_view::npos ? std::string_view::npos : end + 2;
  }
  if (c == '$' && (i == 0 || !IsWordChar(s[i - 1]))) {
    // $tag$ ... $tag$ with an empty or identifier tag; "$1" is a parameter.
    size_t j = i + 1;
    if (j < n && IsWordStart(s[j])) {
      while (j < n && IsWordChar(s[j])) ++j;
    }
    if (j < n && s[j] == '$') {
      // The tag includes both dollar signs. In "$a$x;y$a$" it is "$a$", found again at 6, so the
      // result is 9.
      std::string_view tag = s.substr(i, j + 1 - i);
      size_t end = s.find(tag, j + 1);
      return end == std::string_view::npos ? std::string_view::npos : end + tag.size();
    }
  }
  return i;
}

}  // namespace

Status CheckSingleStatement(std::string_view sql) {
  bool statement_seen = false;  // something other than blanks and comments
  bool ended = false;           // a ';' after the statement
  for (size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (IsBlank(c)) {
      ++i;
      continue;
    }
    size_t next = SkipQuotedOrComment(sql, i);
    if (next == std::string_view::npos) {
      return Status::Error("the statement has a quote or comment that does not end");
    }
    // A skip that starts with '-' or '/' can only be a comment; the other skipped parts are
    // statement content.
    const bool comment = c == '-' || c == '/';
    if (next != i) {
      if (!comment) {
        if (ended) return Status::Error("the text holds more than one statement");
        statement_seen = true;
      }
      i = next;
      continue;
    }
    if (c == ';') {
      // Semicolons before the statement are ignored, so ";SELECT 1;" passes.
      if (statement_seen) ended = true;
      ++i;
      continue;
    }
    // Reached by ordinary characters, including a lone '-' or '/' that starts no comment.
    if (ended) return Status::Error("the text holds more than one statement");
    statement_seen = true;
    ++i;
  }
  if (!statement_seen) return Status::Error("the text holds no statement");
  return Status::Ok();
}

std::string LeadingKeyword(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (IsBlank(c) || c == '(') {
      ++i;
      continue;
    }
    if (c == '-' || c == '/') {
      size_t next = SkipQuotedOrComment(sql, i);
      if (next == std::string_view::npos) return "";
      if (next != i) {
        i = next;
        continue;
      }
    }
    // A ';' or quote also stops here and leaves the word empty.
    break;
  }
  std::string word;
  while (i < sql.size() && IsWordChar(sql[i])) {
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
    ++i;
  }
  // IsWordChar accepts digits, so a text such as "1abc" is turned away here.
  if (!word.empty() && !IsWordStart(word[0])) return "";
  return word;
}

}  // namespace zanq
