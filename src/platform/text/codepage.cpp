#include "platform/text/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/desktop/diagnostic_log.h"

namespace zanq {

namespace {

constexpr std::string_view kUtf8 = "UTF-8";
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

// "936" -> "CP936", "65001" -> "UTF-8"; other names go to iconv as given.
std::string CanonicalName(std::string_view name) {
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  bool digits = !name.empty();
  for (char c : name) digits = digits && c >= '0' && c <= '9';
  if (digits) return name == "65001" ? std::string(kUtf8) : "CP" + std::string(name);
  return std::string(name);
}

// One iconv descriptor per (to, from) pair and thread. iconv descriptors
// carry conversion state, so they are never shared between threads.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (auto& e : entries_) iconv_close(e.cd);
  }

  // nullptr when iconv does not know the pair.
  iconv_t Get(const std::string& to, const std::string& from) {
    for (auto& e : entries_) {
      if (e.to == to && e.from == from) {
        iconv(e.cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return e.cd;
      }
    }
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    if (entries_.size() >= 8) {
      iconv_close(entries_.front().cd);
      entries_.erase(entries_.begin());
    }
    entries_.push_back({to, from, cd});
    return cd;
  }

 private:
  struct Entry {
    std::string to, from;
    iconv_t cd;
  };
  std::vector<Entry> entries_;
};

ConverterCache& Converters() {
  thread_local ConverterCache cache;
  return cache;
}

// Length of the well-formed UTF-8 sequence at s (1..4), or 0 when the bytes
// there are not one (invalid lead, bad continuation, overlong, surrogate,
// beyond U+10FFFF, or cut off). `*prefix` receives how many bytes form the
// longest valid beginning (at least 1), the unit replaced by one U+FFFD.
int Utf8SequenceLength(std::string_view s, size_t i, int* prefix, char32_t* cp) {
  const unsigned char b0 = static_cast<unsigned char>(s[i]);
  *prefix = 1;
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  int len;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t v;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    v = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    v = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    v = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  for (int k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    v = (v << 6) | (b & 0x3F);
    *prefix = k + 1;
  }
  *cp = v;
  return len;
}

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Converts with iconv, replacing what does not convert. `from_utf8` says how
// to step over a bad input unit: a whole UTF-8 character (valid but not
// representable) or one byte (invalid in the source page).
bool Convert(std::string_view in, const std::string& to, const std::string& from, bool from_utf8,
             std::string_view replacement, std::string* out) {
  iconv_t cd = Converters().Get(to, from);
  if (cd == nullptr) return false;
  out->clear();
  out->resize(in.size() * 2 + 16);
  char* src = const_cast<char*>(in.data());  // iconv's signature is not const
  size_t src_left = in.size();
  size_t used = 0;
  auto put = [&](std::string_view bytes) {
    if (out->size() - used < bytes.size()) out->resize(out->size() * 2 + bytes.size());
    out->replace(used, bytes.size(), bytes);
    used += bytes.size();
  };
  while (src_left > 0) {
    char* dst = out->data() + used;
    size_t dst_left = out->size() - used;
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    used = static_cast<size_t>(dst - out->data());
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out->resize(out->size() * 2 + 16);
      continue;
    }
    // EILSEQ (bad or unrepresentable unit) or EINVAL (cut off at the end).
    size_t skip = 1;
    if (from_utf8) {
      std::string_view rest(src, src_left);
      int prefix;
      char32_t cp;
      int len = Utf8SequenceLength(rest, 0, &prefix, &cp);
      skip = static_cast<size_t>(len > 0 ? len : prefix);
    }
    put(replacement);
    src += skip;
    src_left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any shift state (stateful encodings only).
  for (;;) {
    char* dst = out->data() + used;
    size_t dst_left = out->size() - used;
    size_t r = iconv(cd, nullptr, nullptr, &dst, &dst_left);
    used = static_cast<size_t>(dst - out->data());
    if (r != static_cast<size_t>(-1) || errno != E2BIG) break;
    out->resize(out->size() * 2 + 16);
  }
  out->resize(used);
  return true;
}

// Whether the page writes ASCII as ASCII, so that pure ASCII text needs no
// conversion (true for GBK, GB18030, UTF-8 and the Windows pages).
bool AsciiCompatible(const std::string& page) {
  std::string out;
  static constexpr std::string_view kProbe = "Az09=[]; \r\n";
  return Convert(kProbe, page, std::string(kUtf8), true, "?", &out) && out == kProbe;
}

struct AnsiSetting {
  std::mutex mu;
  std::string page = "CP936";
  bool ascii_compatible = true;
};

AnsiSetting& Setting() {
  static AnsiSetting* setting = [] {
    auto* s = new AnsiSetting;  // never destroyed: used until the process ends
    if (const char* env = std::getenv("ZANQ_ANSI_CODEPAGE"); env != nullptr && *env != '\0') {
      std::string name = CanonicalName(env);
      if (IsKnownCodePage(name)) {
        s->page = name;
        s->ascii_compatible = AsciiCompatible(name);
      } else {
        WriteDiagnostic(AnsiCodePageSettingError() + "; using CP936");
      }
    }
    return s;
  }();
  return *setting;
}

void CurrentPage(std::string* page, bool* ascii_compatible) {
  AnsiSetting& s = Setting();
  std::lock_guard<std::mutex> lock(s.mu);
  *page = s.page;
  *ascii_compatible = s.ascii_compatible;
}

std::string ToPage(std::string_view utf8, const std::string& page, bool ascii_compatible) {
  if (ascii_compatible && IsAscii(utf8)) return std::string(utf8);
  std::string out;
  if (!Convert(utf8, page, std::string(kUtf8), true, "?", &out)) return std::string(utf8);
  return out;
}

std::string FromPage(std::string_view bytes, const std::string& page, bool ascii_compatible) {
  if (ascii_compatible && IsAscii(bytes)) return std::string(bytes);
  std::string out;
  if (!Convert(bytes, std::string(kUtf8), page, false, kReplacementUtf8, &out)) {
    return std::string(bytes);
  }
  return out;
}

}  // namespace

std::string AnsiCodePage() {
  AnsiSetting& s = Setting();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.page;
}

bool SetAnsiCodePage(std::string name) {
  std::string page = CanonicalName(name);
  if (!IsKnownCodePage(page)) return false;
  bool ascii = AsciiCompatible(page);
  AnsiSetting& s = Setting();
  std::lock_guard<std::mutex> lock(s.mu);
  s.page = page;
  s.ascii_compatible = ascii;
  return true;
}

std::string AnsiCodePageSettingError() {
  const char* env = std::getenv("ZANQ_ANSI_CODEPAGE");
  if (env == nullptr || *env == '\0' || IsKnownCodePage(CanonicalName(env))) return "";
  return std::string("ZANQ_ANSI_CODEPAGE=") + env + ": iconv knows no code page of that name";
}

bool IsKnownCodePage(std::string_view name) {
  std::string page = CanonicalName(name);
  if (page.empty()) return false;
  return Converters().Get(page, std::string(kUtf8)) != nullptr &&
         Converters().Get(std::string(kUtf8), page) != nullptr;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string page;
  bool ascii;
  CurrentPage(&page, &ascii);
  return ToPage(utf8, page, ascii);
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string page;
  bool ascii;
  CurrentPage(&page, &ascii);
  return FromPage(ansi, page, ascii);
}

std::string Utf8ToCodePage(std::string_view utf8, std::string_view page) {
  std::string name = CanonicalName(page);
  return ToPage(utf8, name, IsAscii(utf8) && AsciiCompatible(name));
}

std::string CodePageToUtf8(std::string_view bytes, std::string_view page) {
  std::string name = CanonicalName(page);
  return FromPage(bytes, name, IsAscii(bytes) && AsciiCompatible(name));
}

// UTF-8 <-> UTF-16 needs no tables; done here directly, with the same
// replacement rule (one U+FFFD per maximal ill-formed part, lone surrogates
// become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    int prefix;
    char32_t cp;
    int len = Utf8SequenceLength(utf8, i, &prefix, &cp);
    if (len == 0) {
      out.push_back(u'\uFFFD');
      i += static_cast<size_t>(prefix);
      continue;
    }
    i += static_cast<size_t>(len);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

bool IsWellFormedUtf16(std::u16string_view utf16) {
  for (size_t i = 0; i < utf16.size(); ++i) {
    const char16_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 3 / 2 + 4);
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // lone surrogate
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace zanq
