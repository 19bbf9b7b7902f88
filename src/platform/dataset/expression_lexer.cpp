// Tokens of the expression language.

#include <cstdint>
#include <string>

#include "platform/dataset/expression_internal.h"

namespace zanq::detail {

namespace {

// Turns expression text into tokens one at a time, skipping blanks and picking the token kind from
// the first character and, where needed, the one after it. Next handles names and operators itself
// and hands numbers and quoted text to Number and Text, which start at the same pos_ and leave it
// just past what they read. Spellings are views into the caller's text, so that text must outlive
// both lexer and tokens, while decoded values are held in the token. At the end of the text each
// further call yields kEnd again.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// '$' and '#' count only after the first character: "a$1" is one name, but "$a" is an invalid
// character.
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c) || c == '$' || c == '#'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A printable form of an offending character for an error text.
std::string Shown(std::string_view text, size_t pos) {
  unsigned char c = static_cast<unsigned char>(text[pos]);
  if (c >= 0x20 && c < 0x7f) return std::string(1, static_cast<char>(c));
  if (c >= 0x80) {
    // Whole UTF-8 sequence, so that a Chinese character shows as itself.
    size_t end = pos + 1;
    // Stops at four bytes, the longest UTF-8 sequence, so a run of stray continuation bytes can't
    // flood the message.
    while (end < text.size() && end - pos < 4 &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      ++end;
    return std::string(text.substr(pos, end - pos));
  }
  static const char kHex[] = "0123456789ABCDEF";
  // Control characters and 0x7f get here; byte 0x07 shows as \x07.
  return std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
}

}  // namespace

// The offset counts bytes from 0, so offset 4 reads "at position 5", and a multi-byte character
// earlier in the text moves the number by more than one.
std::string AtPosition(std::string_view what, size_t offset) {
  return std::string(what) + " at position " + std::to_string(offset + 1);
}

Status Lexer::Next(Token& token) {
  while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  token.position = pos_;
  // Callers may reuse one token, so the previous number or text must not linger on a name or
  // operator.
  token.value = Value();
  if (pos_ >= text_.size()) {
    token.kind = TokenKind::kEnd;
    token.spelling = {};
    return Status::Ok();
  }
  char c = text_[pos_];
  char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
  // ".5" is a number, but a '.' with no digit after it falls through to the invalid character
  // error.
  if (IsDigit(c) || (c == '.' && IsDigit(next))) return Number(token);
  if (c == '\'' || c == '"') return Text(token);
  if (IsNameStart(c)) {
    size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    token.kind = TokenKind::kName;
    token.spelling = text_.substr(start, pos_ - start);
    return Status::Ok();
  }
  TokenKind kind;
  size_t length = 1;
  switch (c) {
    case '(':
      kind = TokenKind::kLeftParen;
      break;
    case ')':
      kind = TokenKind::kRightParen;
      break;
    case ',':
      kind = TokenKind::kComma;
      break;
    case '+':
      kind = TokenKind::kPlus;
      break;
    case '-':
      kind = TokenKind::kMinus;
      break;
    case '*':
      kind = TokenKind::kStar;
      break;
    case '/':
      kind = TokenKind::kSlash;
      break;
    case '^':
      kind = TokenKind::kCaret;
      break;
    case '=':
      kind = TokenKind::kEqual;
      break;
    case '<':
      if (next == '>') {
        kind = TokenKind::kNotEqual;
        length = 2;
      } else if (next == '=') {
        kind = TokenKind::kLessEqual;
        length = 2;
      } else {
        kind = TokenKind::kLess;
      }
      break;
    case '>':
      if (next == '=') {
        kind = TokenKind::kGreaterEqual;
        length = 2;
      } else {
        kind = TokenKind::kGreater;
      }
      break;
    default:
      // pos_ stays on the offending character, so calling again gives the same error.
      return Status::Error(AtPosition("invalid character '" + Shown(text_, pos_) + "'", pos_));
  }
  token.kind = kind;
  token.spelling = text_.substr(pos_, length);
  pos_ += length;
  return Status::Ok();
}

Status Lexer::Number(Token& token) {
  size_t start = pos_;
  bool integral = true;
  while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
  }
  // An exponent only when digits follow: "2e" is the number 2 and the name e.
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    // Looks ahead with p and moves pos_ only once a digit is found: "2e+" leaves pos_ at the 'e',
    // while "2e+3" is taken whole.
    size_t p = pos_ + 1;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
    if (p < text_.size() && IsDigit(text_[p])) {
      integral = false;
      while (p < text_.size() && IsDigit(text_[p])) ++p;
      pos_ = p;
    }
  }
  token.kind = TokenKind::kNumber;
  token.spelling = text_.substr(start, pos_ - start);
  if (integral) {
    uint64_t v = 0;
    bool fits = true;
    for (char d : token.spelling) {
      uint64_t digit = static_cast<uint64_t>(d - '0');
      // Tests before multiplying, so v never passes INT64_MAX. After 922337203685477580 a digit 7
      // still fits, but for 8 the limit is 922337203685477579 and the loop stops.
      if (v > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) {
        fits = false;
        break;
      }
      v = v * 10 + digit;
    }
    if (fits) {
      token.value = Value(static_cast<long long>(v));
      return Status::Ok();
    }
  }
  // Reached with a point or exponent, and also by whole numbers too large for int64, which become
  // decimals instead of failing.
  std::optional<Decimal> d = Decimal::Parse(token.spelling);
  if (!d) return Status::Error(AtPosition("number out of range", start));
  token.value = Value(*d);
  return Status::Ok();
}

Status Lexer::Text(Token& token) {
  size_t start = pos_;
  char quote = text_[pos_++];
  std::string out;
  while (true) {
    if (pos_ >= text_.size()) return Status::Error(AtPosition("unterminated text", start));
    char c = text_[pos_++];
    if (c == quote) {
      // Only the opening kind of quote needs doubling: 'it''s' gives it's, and a " inside single
      // quotes is ordinary text.
      if (pos_ < text_.size() && text_[pos_] == quote) {  // doubled quote
        out += quote;
        ++pos_;
        continue;
      }
      break;
    }
    if (c == '~') {
      if (pos_ >= text_.size()) return Status::Error(AtPosition("unterminated text", start));
      char e = text_[pos_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'f':
          out += '\f';
          break;
        case 'b':
          out += '\b';
          break;
        case 'v':
          out += '\v';
          break;
        default:
          out += e;
          break;  // ~' ~" ~~ and any other character as itself
      }
      continue;
    }
    out += c;
  }
  token.kind = TokenKind::kString;
  // The spelling keeps the outer quotes and undecoded escapes; only the value holds the decoded
  // text.
  token.spelling = text_.substr(start, pos_ - start);
  token.value = Value(std::move(out));
  return Status::Ok();
}

}  // namespace zanq::detail
