// Built-in functions of the expression language. Unless a function says
// otherwise, a NULL argument gives NULL. Text positions and lengths count
// characters (UTF-8 code points); positions start at 1.
//
//   numbers   abs(x) sign(x) int(x) (largest whole number <= x) ceiling(x)
//             round(x, n) (half away from zero) truncate(x, n) mod(x, y)
//             (sign of x) min(a, b, ...) max(a, b, ...) (numbers, texts or
//             datetimes)
//   texts     len(s) pos(s, t [, start]) (0 when not found) mid(s, start [, n])
//             left(s, n) right(s, n) trim(s) ltrim(s) rtrim(s) (spaces)
//             upper(s) lower(s) (ASCII letters) fill(s, n) space(n)
//             replace(s, start, n, t) (n characters from start replaced by t)
//   tests     isnull(x) isnumber(x) isdate(x) (never NULL themselves)
//   converts  string(x [, format]) number(x) dec(x) integer(x) long(x)
//             date(x) date(y, m, d) datetime(x)  (a text that does not read
//             as the kind asked for gives NULL)
//   dates     year(d) month(d) day(d) hour(d) minute(d) second(d)
//             daynumber(d) (1 Sunday .. 7 Saturday) daysafter(d1, d2)
//             secondsafter(d1, d2) relativedate(d, n)
// The clock (today, now) is not built in: an evaluation depends only on its
// text and row. Callers that want it register it with the time they trust.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dataset/expression_internal.h"

namespace zanq::detail {

namespace {

using Args = std::span<const Value>;

// Implements the built-in functions and the table that maps their names to code. A function
// receives evaluated arguments as a span, usually answers NULL when one of them is NULL, reads the
// rest through the Get readers and returns early through ZANQ_TRY if a reader fails. Text
// functions translate character positions into byte offsets with CharStarts, so a UTF-8 sequence
// is not cut in the middle. FindBuiltin turns a name into a table index and BuiltinAt turns the
// index back into an entry. Functions index their arguments without testing how many there are, so
// the table's counts must be enforced before a call.
Result<Value> Error(std::string message) { return Result<Value>::Error(std::move(message)); }

// Must run before the readers: to them a NULL is simply a value of the wrong kind, and they would
// report an error where NULL is the expected answer.
bool AnyNull(Args args) {
  return std::any_of(args.begin(), args.end(), [](const Value& v) { return v.is_null(); });
}

std::string Nth(size_t i) { return "argument " + std::to_string(i + 1); }

// Argument readers: an error text when the argument is of the wrong kind.
Status GetNumber(Args args, size_t i, Decimal& out) {
  if (!IsNumber(args[i])) return Status::Error(Nth(i) + " is not a number");
  out = ToDecimal(args[i]);
  return Status::Ok();
}

// Also accepts a decimal, as long as ToInt64 can convert it. A failed conversion gives "out of
// range", which keeps it apart from an argument that is no number at all.
Status GetInteger(Args args, size_t i, int64_t& out) {
  if (args[i].type() == ValueType::kInteger) {
    out = args[i].integer();
    return Status::Ok();
  }
  if (args[i].type() != ValueType::kDecimal) return Status::Error(Nth(i) + " is not a number");
  std::optional<int64_t> v = args[i].decimal().ToInt64();
  if (!v) return Status::Error(Nth(i) + " is out of range");
  out = *v;
  return Status::Ok();
}

Status GetText(Args args, size_t i, std::string_view& out) {
  if (args[i].type() != ValueType::kText) return Status::Error(Nth(i) + " is not a text");
  // A view into the argument's own text, so it is valid only as long as the arguments are.
  out = args[i].text();
  return Status::Ok();
}

// A text that reads as a datetime is accepted too, so the date functions work on text columns. One
// that does not read is an error here, whereas date() and datetime() answer NULL.
Status GetDateTime(Args args, size_t i, DateTime& out) {
  if (args[i].type() == ValueType::kDateTime) {
    out = args[i].datetime();
    return Status::Ok();
  }
  if (args[i].type() == ValueType::kText)
    if (std::optional<DateTime> d = DateTime::Parse(args[i].text())) {
      out = *d;
      return Status::Ok();
    }
  return Status::Error(Nth(i) + " is not a datetime");
}

// Returns from the enclosing function on failure, which works for functions returning Status as
// well as Result<Value>. The do/while makes it a single statement, so it can follow an if without
// braces, as in Pos.
#define ZANQ_TRY(expr)                           \
  do {                                           \
    Status zanq_status_ = (expr);                \
    if (!zanq_status_.ok()) return zanq_status_; \
  } while (0)

// ---- characters ----

// Byte offsets of the first `count` characters of s (offsets[i] = start of
// character i), plus s.size() at the end: offsets.size() - 1 characters.
std::vector<size_t> CharStarts(std::string_view s) {
  std::vector<size_t> starts;
  starts.reserve(s.size() + 1);
  // Bytes of the form 10xxxxxx continue a character, all others start one. Byte 0 counts as a
  // start in any case, so malformed text still has starts[0] == 0. The text aé, bytes 61 C3 A9,
  // gives the offsets 0, 1, 3 and thus two characters.
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 || i == 0) starts.push_back(i);
  starts.push_back(s.size());
  return starts;
}

// Counts by the same rule as CharStarts but without building the vector. The two must agree,
// because Right computes a position from this count and CharSlice looks it up in those offsets.
int64_t CharCount(std::string_view s) {
  int64_t n = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 || i == 0) ++n;
  return n;
}

// Characters [from, from + count) (0-based, clipped to the text).
std::string CharSlice(std::string_view s, int64_t from, int64_t count) {
  std::vector<size_t> starts = CharStarts(s);
  int64_t n = static_cast<int64_t>(starts.size()) - 1;
  from = std::clamp<int64_t>(from, 0, n);
  // Compares count with the characters left and never forms from + count first, since Mid passes
  // INT64_MAX for "to the end" and the sum would overflow. With 5 characters, from 3 and count 10,
  // to becomes 5. A negative count is raised to 0 and yields nothing.
  int64_t to = count > n - from ? n : from + std::max<int64_t>(count, 0);
  return std::string(s.substr(starts[from], starts[to] - starts[from]));
}

// ---- numbers ----

Result<Value> Abs(Args a) {
  if (AnyNull(a)) return Value();
  // INT64_MIN has no positive int64 counterpart, so it falls through to the decimal code below.
  if (a[0].type() == ValueType::kInteger && a[0].integer() != INT64_MIN)
    return Value(static_cast<long long>(a[0].integer() < 0 ? -a[0].integer() : a[0].integer()));
  Decimal x;
  ZANQ_TRY(GetNumber(a, 0, x));
  return Value(x.Abs());
}

Result<Value> Sign(Args a) {
  if (AnyNull(a)) return Value();
  Decimal x;
  ZANQ_TRY(GetNumber(a, 0, x));
  return Value(x.Sign());
}

Result<Value> Int(Args a) {
  if (AnyNull(a)) return Value();
  // An integer is already whole and is returned without a detour through decimals. Only a decimal
  // is floored, so int(-2.5) is -3.
  if (a[0].type() == ValueType::kInteger) return a[0];
  Decimal x;
  ZANQ_TRY(GetNumber(a, 0, x));
  return IntegralValue(x.Floor());
}

Result<Value> Ceiling(Args a) {
  if (AnyNull(a)) return Value();
  if (a[0].type() == ValueType::kInteger) return a[0];
  Decimal x;
  ZANQ_TRY(GetNumber(a, 0, x));
  // The ceiling is the negated floor of the negated number: 2.1 becomes -2.1, its floor is -3, and
  // the result is 3.
  return IntegralValue(-((-x).Floor()));
}

Result<Value> RoundOrTruncate(Args a, bool round) {
  if (AnyNull(a)) return Value();
  Decimal x;
  int64_t places;
  ZANQ_TRY(GetNumber(a, 0, x));
  ZANQ_TRY(GetInteger(a, 1, places));
  // Must come before the casts to int below, which could otherwise turn a huge count into a small
  // valid one.
  if (places < -Decimal::kMaxScale || places > Decimal::kMaxScale)
    return Error(Nth(1) + " is out of range");
  // Rounding an integer to zero or more decimals changes nothing; only negative places need the
  // decimal code.
  if (a[0].type() == ValueType::kInteger && places >= 0) return a[0];
  Decimal r = round ? x.Round(static_cast<int>(places)) : x.Truncate(static_cast<int>(places));
  // The result follows the kind of the first argument: an integer goes back through IntegralValue,
  // a decimal stays a decimal.
  return a[0].type() == ValueType::kInteger ? IntegralValue(r) : Value(r);
}
Result<Value> Round(Args a) { return RoundOrTruncate(a, true); }
Result<Value> Truncate(Args a) { return RoundOrTruncate(a, false); }

Result<Value> Mod(Args a) {
  if (AnyNull(a)) return Value();
  if (a[0].type() == ValueType::kInteger && a[1].type() == ValueType::kInteger) {
    if (a[1].integer() == 0) return Error(kDivisionByZero);
    if (a[1].integer() == -1) return Value(0);  // INT64_MIN % -1 is undefined
    // The % operator truncates toward zero, so the result has the sign of the first argument:
    // mod(-7, 3) is -1.
    return Value(static_cast<long long>(a[0].integer() % a[1].integer()));
  }
  Decimal x, y;
  ZANQ_TRY(GetNumber(a, 0, x));
  ZANQ_TRY(GetNumber(a, 1, y));
  // For decimals the remainder is x - y * truncate(x / y). With x = -7.5 and y = 2 the quotient is
  // -3.75, truncated to -3, the product is -6 and the remainder -1.5. Each step can fail, and its
  // error is passed on.
  Result<Decimal> q = CheckedDivide(x, y);
  if (!q.ok()) return q.status();
  Result<Decimal> p = CheckedMultiply(y, q->Truncate(0));
  if (!p.ok()) return p.status();
  Result<Decimal> r = CheckedAdd(x, -*p);
  if (!r.ok()) return r.status();
  return Value(*r);
}

Result<Value> Extreme(Args a, bool want_max) {
  if (AnyNull(a)) return Value();
  size_t best = 0;
  for (size_t i = 1; i < a.size(); ++i) {
    Result<int> c = CompareValues(a[i], a[best]);
    if (!c.ok()) return c.status();
    // Strict comparison keeps the earliest of equal arguments, and the argument is returned as it
    // is: max(1, 1.0) gives the integer 1.
    if (want_max ? *c > 0 : *c < 0) best = i;
  }
  return a[best];
}
Result<Value> Min(Args a) { return Extreme(a, false); }
Result<Value> Max(Args a) { return Extreme(a, true); }

// ---- texts ----

Result<Value> Len(Args a) {
  if (AnyNull(a)) return Value();
  std::string_view s;
  ZANQ_TRY(GetText(a, 0, s));
  return Value(static_cast<long long>(CharCount(s)));
}

Result<Value> Pos(Args a) {
  if (AnyNull(a)) return Value();
  std::string_view s, t;
  int64_t start = 1;
  ZANQ_TRY(GetText(a, 0, s));
  ZANQ_TRY(GetText(a, 1, t));
  if (a.size() > 2) ZANQ_TRY(GetInteger(a, 2, start));
  // Tested before the search, because find would report an empty text as present at the starting
  // position.
  if (t.empty()) return Value(0);
  std::vector<size_t> starts = CharStarts(s);
  int64_t n = static_cast<int64_t>(starts.size()) - 1;
  if (start < 1) start = 1;
  // Also covers an empty s, where n is 0, so the index start - 1 below always names a real
  // character.
  if (start > n) return Value(0);
  size_t found = s.find(t, starts[start - 1]);
  if (found == std::string_view::npos) return Value(0);
  // Character number of the byte offset where the match starts.
  auto it = std::lower_bound(starts.begin(), starts.end(), found);
  return Value(static_cast<long long>(it - starts.begin() + 1));
}

Result<Value> Mid(Args a) {
  if (AnyNull(a)) return Value();
  std::string_view s;
  // The default means "to the end of the text" and relies on CharSlice to clip it.
  int64_t start, count = INT64_MAX;
  ZANQ_TRY(GetText(a, 0, s));
  ZANQ_TRY(GetInteger(a, 1, start));
  if (a.size() > 2) ZANQ_TRY(GetInteger(a, 2, count));
  // A start below 1 ends here and is not moved to the first character, as Pos does.
  if (start < 1 || count <= 0) return Value("");
  return Value(CharSlice(s, start - 1, count));
}

Result<Value> Left(Args a) {
  if (AnyNull(a)) return Value();
  std::string_view s;
  int64_t count;
  ZANQ_TRY(GetText(a, 0, s));
  ZANQ_TRY(GetInteger(a, 1, count));
  // No test of count is needed: CharSlice treats a negative one as 0 and clips one that is too
  // large.
  return Value(CharSlice(s, 0, count));
}

Result<Value> Right(Args a) {
  if (AnyNull(a)) return Value();
  std::string_view s;
  int64_t count;
  ZANQ_TRY(GetText(a, 0, s));
  ZANQ_TRY(GetInteger(a, 1, count));
  if (count <= 0) return Value("");
  int64_t n = CharCount(s);
  // right of a 4-character text with count 3 starts at index 1. A count of n or more starts at 0,
  // which keeps the start from becoming negative.
  return Value(CharSlice(s, count >= n ? 0 : n - count, count));
}

// Only the space character is removed; tabs and line breaks stay. The view is narrowed first, and
// the text is copied once at the end.
Result<Value> TrimSides(Args a, bool left, bool right) {
  if (AnyNull(a)) return Value();
  std::string_view s;
  ZANQ_TRY(GetText(a, 0, s));
  while (left && !s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (right && !s.empty() && s.back() == ' ') s.remove_suffix(1);
  return Value(std::string(s));
}
Result<Value> Trim(Args a) { return TrimSides(a, true, true); }
Result<Value> LTrim(Args a) { return TrimSides(a, true, false); }
Result<Value> RTrim(Args a) { return TrimSides(a, false, true); }

Result<Value> Recase(Args a, bool upper) {
  if (AnyNull(a)) return Value();
  std::string_view s;
  ZANQ_TRY(GetText(a, 0, s));
  std::string out(s);
  // Bytes outside the ASCII letters are left alone, so multi-byte characters survive and the
  // length does not change.
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return Value(std::move(out));
}
Result<Value> Upper(Args a) { return Recase(a, true); }
Result<Value> Lower(Args a) { return Recase(a, false); }

// s repeated (whole characters) to exactly n characters.
Result<Value> FillText(std::string_view s, int64_t n) {
  // The test for an empty s also protects the division by chars below.
  if (n <= 0 || s.empty()) return Value("");
  std::vector<size_t> starts = CharStarts(s);
  size_t chars = starts.size() - 1;
  // Bound the bytes before building anything.
  if (static_cast<uint64_t>(n) > Expression::kMaxTextBytes) return Error(kTextTooLong);
  std::string out;
  // The text is made of whole copies plus the first rest characters. For abc and n = 8, whole is 2
  // and rest is 2, giving abcabcab. As rest is less than chars, starts[rest] is a valid offset and
  // equals the byte length of the partial copy.
  size_t whole = static_cast<size_t>(n) / chars, rest = static_cast<size_t>(n) % chars;
  // The limit on n alone is not enough, because a character may take several bytes: 40000 times é
  // is 80000 bytes, above the limit of 65536. That earlier limit does keep whole small enough for
  // a sensible product here.
  if (whole * s.size() + starts[rest] > Expression::kMaxTextBytes) return Error(kTextTooLong);
  out.reserve(whole * s.size() + starts[rest]);
  for (size_t i = 0; i < whole; ++i) out += s;
  out += s.substr(0, starts[rest]);
  return Value(std::move(out));
}

Result<Value> Fill(Args a) {
  if (AnyNull(a)) return Value();
  std::string_view s;
  int64_t n;
  ZANQ_TRY(GetText(a, 0, s));
  ZANQ_TRY(GetInteger(a, 1, n));
  return FillText(s, n);
}

Result<Value> Space(Args a) {
  if (AnyNull(a)) return Value();
  int64_t n;
  ZANQ_TRY(GetInteger(a, 0, n));
  return FillText(" ", n);
}

Result<Value> Replace(Args a) {
  if (AnyNull(a)) return Value();
  std::string_view s, t;
  int64_t start, count;
  ZANQ_TRY(GetText(a, 0, s));
  ZANQ_TRY(GetInteger(a, 1, start));
  ZANQ_TRY(GetInteger(a, 2, count));
  ZANQ_TRY(GetText(a, 3, t));
  // Unlike mid, a start below 1 is an error here.
  if (start < 1) return Error(Nth(1) + " is out of range");
  std::vector<size_t> starts = CharStarts(s);
  int64_t n = static_cast<int64_t>(starts.size()) - 1;
  // A start beyond the end is moved to the end, so t is then appended.
  int64_t from = std::min(start - 1, n);
  // A count of zero or less removes nothing and makes this an insertion. As in CharSlice, the
  // comparison avoids overflowing from + count. For abcdef with start 2, count 3 and X, from is 1
  // and to is 4, giving aXef.
  int64_t to = count <= 0 ? from : (count > n - from ? n : from + count);
  // The final size is known from the parts: the bytes before the cut, the new text and the bytes
  // after it. Checking it first avoids building a text that is too long.
  if (starts[from] + t.size() + (s.size() - starts[to]) > Expression::kMaxTextBytes)
    return Error(kTextTooLong);
  std::string out(s.substr(0, starts[from]));
  out += t;
  out += s.substr(starts[to]);
  return Value(std::move(out));
}

// ---- tests ----

Result<Value> IsNull(Args a) { return Value(a[0].is_null() ? 1 : 0); }

Result<Value> IsNumberFn(Args a) {
  if (IsNumber(a[0])) return Value(1);
  // A NULL is neither a number nor a text, so it gives 0 without a separate test.
  return Value(a[0].type() == ValueType::kText && Decimal::Parse(a[0].text()) ? 1 : 0);
}

Result<Value> IsDate(Args a) {
  if (a[0].type() == ValueType::kDateTime) return Value(1);
  return Value(a[0].type() == ValueType::kText && DateTime::Parse(a[0].text()) ? 1 : 0);
}

// ---- conversions ----

// Number text with `places` decimals and, when asked, thousands separators.
std::string FormatNumber(const Decimal& x, std::string_view format) {
  // Only two things are taken from the format: how many 0 or # characters directly follow the
  // point, and whether a comma stands before it. Without a point, places stays 0 and the whole
  // format is searched for the comma.
  size_t point = format.find('.');
  int places = 0;
  if (point != std::string_view::npos)
    for (size_t i = point + 1; i < format.size() && (format[i] == '0' || format[i] == '#'); ++i)
      ++places;
  std::string s = x.ToString(places);
  bool group = format.substr(0, point).find(',') != std::string_view::npos;
  if (!group) return s;
  // A leading minus is skipped so that no separator lands right behind it.
  size_t digits_begin = s[0] == '-' ? 1 : 0;
  size_t digits_end = s.find('.');
  if (digits_end == std::string::npos) digits_end = s.size();
  // Works from right to left, so an insertion does not shift the positions still to come. For
  // -1234567.50 the digits span 1 to 8: a comma goes in at 5 and then at 2, giving -1,234,567.50.
  // The loop ends when three or fewer digits remain.
  for (size_t i = digits_end; i > digits_begin + 3; i -= 3) s.insert(i - 3, ",");
  return s;
}

Result<Value> String(Args a) {
  if (AnyNull(a)) return Value();
  const Value& x = a[0];
  // For a text the format is ignored, and its kind is not checked either.
  if (a.size() == 1 || x.type() == ValueType::kText) return Value(x.as_text());
  std::string_view format;
  ZANQ_TRY(GetText(a, 1, format));
  if (x.type() == ValueType::kDateTime) return Value(x.datetime().Format(format));
  return Value(FormatNumber(ToDecimal(x), format));
}

// The argument as a decimal: a number as itself, a text when it reads as one.
std::optional<Decimal> NumberOf(const Value& v) {
  if (IsNumber(v)) return ToDecimal(v);
  if (v.type() == ValueType::kText) return Decimal::Parse(v.text());
  // NULL and datetimes end here. The callers reject a datetime beforehand, so for them no value
  // means NULL or a text that does not read as a number.
  return std::nullopt;
}

Result<Value> Number(Args a) {
  // Returned unchanged, so an integer stays an integer; dec() turns the same argument into a
  // decimal. NULL passes both tests and comes out of NumberOf as no value, which becomes NULL
  // again.
  if (IsNumber(a[0])) return a[0];
  if (a[0].type() == ValueType::kDateTime) return Error(Nth(0) + " is not a number");
  return Value(NumberOf(a[0]));
}

Result<Value> Dec(Args a) {
  if (a[0].type() == ValueType::kDateTime) return Error(Nth(0) + " is not a number");
  return Value(NumberOf(a[0]));
}

Result<Value> Integer(Args a) {
  if (a[0].type() == ValueType::kDateTime) return Error(Nth(0) + " is not a number");
  std::optional<Decimal> d = NumberOf(a[0]);
  // No value gives NULL, but a number that int64 cannot hold is an error below, so the caller can
  // tell the two apart.
  if (!d) return Value();
  std::optional<int64_t> i = d->ToInt64();
  if (!i) return Error(Nth(0) + " is out of range");
  return Value(static_cast<long long>(*i));
}

Result<Value> DatePart(Args a) {
  if (AnyNull(a)) return Value();
  if (a.size() == 3) {
    int64_t y, m, d;
    ZANQ_TRY(GetInteger(a, 0, y));
    ZANQ_TRY(GetInteger(a, 1, m));
    ZANQ_TRY(GetInteger(a, 2, d));
    // Bounds the parts before they are narrowed to int. A day such as 30 February passes this test
    // and is left to FromDate.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return Value();
    return Value(DateTime::FromDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)));
  }
  // The table can only state a range of 1 to 3, so a call with two arguments is refused here.
  if (a.size() != 1) return Error("takes 1 or 3 arguments");
  if (a[0].type() == ValueType::kDateTime) return Value(a[0].datetime().Date());
  if (a[0].type() != ValueType::kText) return Error(Nth(0) + " is not a datetime");
  // Parsed directly and not through GetDateTime, which would report an unreadable text as an error
  // where NULL is wanted.
  std::optional<DateTime> d = DateTime::Parse(a[0].text());
  if (!d) return Value();
  return Value(d->Date());
}

Result<Value> DateTimeFn(Args a) {
  if (AnyNull(a)) return Value();
  if (a[0].type() == ValueType::kDateTime) return a[0];
  if (a[0].type() != ValueType::kText) return Error(Nth(0) + " is not a datetime");
  return Value(DateTime::Parse(a[0].text()));
}

// ---- dates ----

template <int CivilTime::*field>
Result<Value> Field(Args a) {
  if (AnyNull(a)) return Value();
  DateTime d;
  ZANQ_TRY(GetDateTime(a, 0, d));
  // The member pointer is a template argument, so the table gets a separate plain function for
  // each part of the date.
  return Value(d.civil().*field);
}

Result<Value> DayNumber(Args a) {
  if (AnyNull(a)) return Value();
  DateTime d;
  ZANQ_TRY(GetDateTime(a, 0, d));
  return Value(d.day_of_week());
}

Result<Value> DaysAfter(Args a) {
  if (AnyNull(a)) return Value();
  DateTime d1, d2;
  ZANQ_TRY(GetDateTime(a, 0, d1));
  ZANQ_TRY(GetDateTime(a, 1, d2));
  return Value(static_cast<long long>(d1.DaysUntil(d2)));
}

Result<Value> SecondsAfter(Args a) {
  if (AnyNull(a)) return Value();
  DateTime d1, d2;
  ZANQ_TRY(GetDateTime(a, 0, d1));
  ZANQ_TRY(GetDateTime(a, 1, d2));
  // Positive when the second argument is later. Integer division drops the partial second toward
  // zero: 1999 ms gives 1, and -1999 ms gives -1.
  return Value(static_cast<long long>((d2.millis() - d1.millis()) / 1000));
}

Result<Value> RelativeDate(Args a) {
  if (AnyNull(a)) return Value();
  DateTime d;
  int64_t days;
  ZANQ_TRY(GetDateTime(a, 0, d));
  ZANQ_TRY(GetInteger(a, 1, days));
  // Computed on the first call and then kept. C++ initializes a local static once even when
  // several threads arrive together, which matters because evaluations may run concurrently.
  static const int64_t kLastDay =
      DateTime::FromDate(9999, 12, 31)->millis() / DateTime::kMillisPerDay;
  int64_t day = d.millis() / DateTime::kMillisPerDay;
  // Both within 0..kLastDay, so the sum cannot overflow once days is bounded.
  if (days < -kLastDay || days > kLastDay || day + days < 0 || day + days > kLastDay)
    return Error("date out of range");
  // Starts from d.Date(), so the time of day is not carried over.
  return Value(d.Date().AddDays(days));
}

constexpr int kAny = FunctionRegistry::kAnyCount;

// Sorted by name for the binary search in FindBuiltin.
const Builtin kBuiltins[] = {
    {"abs", 1, 1, Abs},
    {"ceiling", 1, 1, Ceiling},
    {"date", 1, 3, DatePart},
    {"datetime", 1, 1, DateTimeFn},
    {"day", 1, 1, Field<&CivilTime::day>},
    {"daynumber", 1, 1, DayNumber},
    {"daysafter", 2, 2, DaysAfter},
    {"dec", 1, 1, Dec},
    {"fill", 2, 2, Fill},
    {"hour", 1, 1, Field<&CivilTime::hour>},
    {"int", 1, 1, Int},
    {"integer", 1, 1, Integer},
    {"isdate", 1, 1, IsDate},
    {"isnull", 1, 1, IsNull},
    {"isnumber", 1, 1, IsNumberFn},
    {"left", 2, 2, Left},
    {"len", 1, 1, Len},
    {"long", 1, 1, Integer},
    {"lower", 1, 1, Lower},
    {"ltrim", 1, 1, LTrim},
    {"max", 2, kAny, Max},
    {"mid", 2, 3, Mid},
    {"min", 2, kAny, Min},
    {"minute", 1, 1, Field<&CivilTime::minute>},
    {"mod", 2, 2, Mod},
    {"month", 1, 1, Field<&CivilTime::month>},
    {"number", 1, 1, Number},
    {"pos", 2, 3, Pos},
    {"relativedate", 2, 2, RelativeDate},
    {"replace", 4, 4, Replace},
    {"right", 2, 2, Right},
    {"round", 2, 2, Round},
    {"rtrim", 1, 1, RTrim},
    {"second", 1, 1, Field<&CivilTime::second>},
    {"secondsafter", 2, 2, SecondsAfter},
    {"sign", 1, 1, Sign},
    {"space", 1, 1, Space},
    {"string", 1, 2, String},
    {"trim", 1, 1, Trim},
    {"truncate", 2, 2, Truncate},
    {"upper", 1, 1, Upper},
    {"year", 1, 1, Field<&CivilTime::year>},
};

}  // namespace

// The name must already be in lower case, as the comparison is exact. Returns the position in
// kBuiltins, or -1 when there is no such function.
int FindBuiltin(std::string_view lower_name) {
  auto end = std::end(kBuiltins);
  auto it = std::lower_bound(
      std::begin(kBuiltins), end, lower_name,
      [](const Builtin& b, std::string_view n) { return std::string_view(b.name) < n; });
  // lower_bound gives the first entry that is not smaller than the name, which may be a different
  // one: "maxi" lands on "mid". Hence the test for equality.
  if (it == end || std::string_view(it->name) != lower_name) return -1;
  return static_cast<int>(it - std::begin(kBuiltins));
}

// Does not check the index, which must lie between 0 and BuiltinCount() - 1. The -1 that
// FindBuiltin returns for an unknown name must not be passed on to it.
const Builtin& BuiltinAt(int index) { return kBuiltins[index]; }

int BuiltinCount() { return static_cast<int>(std::size(kBuiltins)); }

}  // namespace zanq::detail
