#include "engine/factors_statement.h"

namespace zanq {
namespace {

// The value's text as it goes between the quotes of an existing '...'
// literal: the dialect's literal without its own opening and closing quote.
std::string LiteralContent(const Value& value, const Dialect& dialect) {
  std::string quoted = dialect.QuoteText(value.as_text());
  return quoted.substr(1, quoted.size() - 2);
}

// The value's text inside "..." or [...]: the closing character doubled.
std::string DelimitedContent(const Value& value, char close) {
  std::string out;
  for (char c : value.as_text()) {
    if (c == '\0') continue;
    if (c == close) out.push_back(close);
    out.push_back(c);
  }
  return out;
}

const StatementPlaceholder* MatchAt(std::string_view text, size_t i,
                                    std::span<const StatementPlaceholder> placeholders) {
  for (const StatementPlaceholder& p : placeholders) {
    if (!p.text.empty() && text.substr(i, p.text.size()) == p.text) return &p;
  }
  return nullptr;
}

}  // namespace

BoundStatement bind_statement_placeholders(std::string_view statement,
                                           std::span<const StatementPlaceholder> placeholders,
                                           const Dialect& dialect) {
  BoundStatement out;
  out.sql.reserve(statement.size() + 16);
  const size_t n = statement.size();
  size_t i = 0;
  while (i < n) {
    const char c = statement[i];
    if (c == '-' && i + 1 < n && statement[i + 1] == '-') {
      size_t end = statement.find('\n', i);
      end = end == std::string_view::npos ? n : end;
      out.sql.append(statement.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < n && statement[i + 1] == '*') {
      size_t end = statement.find("*/", i + 2);
      end = end == std::string_view::npos ? n : end + 2;
      out.sql.append(statement.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '\'' || c == '"' || c == '[') {
      // A quoted region: a literal, or an identifier that some servers read
      // as a literal; the closing character written twice stays inside.
      const char close = c == '[' ? ']' : c;
      out.sql.push_back(c);
      ++i;
      while (i < n) {
        const char d = statement[i];
        if (d == close) {
          if (i + 1 < n && statement[i + 1] == close) {
            out.sql.append(2, close);
            i += 2;
            continue;
          }
          out.sql.push_back(close);
          ++i;
          break;
        }
        if (const StatementPlaceholder* p = MatchAt(statement, i, placeholders)) {
          out.sql.append(close == '\'' ? LiteralContent(p->value, dialect)
                                       : DelimitedContent(p->value, close));
          i += p->text.size();
          continue;
        }
        out.sql.push_back(d);
        ++i;
      }
      continue;
    }
    if (c == '?') {
      out.params.emplace_back();  // the administrators' own parameter
      out.sql.push_back(c);
      ++i;
      continue;
    }
    if (const StatementPlaceholder* p = MatchAt(statement, i, placeholders)) {
      if (p->value.type() == ValueType::kInteger) {
        out.sql.append(p->value.as_text());
      } else {
        out.sql.push_back('?');
        out.params.push_back(p->value);
      }
      i += p->text.size();
      continue;
    }
    out.sql.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace zanq
