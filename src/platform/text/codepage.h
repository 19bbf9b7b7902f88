#pragma once
// Code-page conversion. Inside the process text is UTF-8; the "ANSI code
// page" is the byte encoding of the places where the system is defined in
// bytes (files written in that page, INI files on disk, byte encodings of
// names). It is a process-wide setting, "CP936" (GBK) unless the environment
// variable ZANQ_ANSI_CODEPAGE names another page (read once, at first use)
// or SetAnsiCodePage chose one.
//
// Conversions never fail: bytes that are not valid in the source encoding
// and characters the target cannot hold are replaced, '?' towards a code
// page and U+FFFD towards UTF-8 and UTF-16, as the system converters do.
// Thread rules: every function may be called from any thread; the setting is
// guarded, the converters are per thread.

#include <string>
#include <string_view>

namespace zanq {

// The current ANSI code page name in iconv's spelling ("CP936", "UTF-8").
std::string AnsiCodePage();
// Chooses the ANSI code page. Accepts iconv names ("GBK", "GB18030") and
// Windows code page numbers ("936" -> "CP936", "65001" -> "UTF-8"). Returns
// false, keeping the current page, when iconv does not know the name.
bool SetAnsiCodePage(std::string name);
// True when iconv can convert between `name` (spelled as above) and UTF-8.
bool IsKnownCodePage(std::string_view name);
// "" when ZANQ_ANSI_CODEPAGE is unset, empty or names a page iconv knows;
// otherwise what is wrong, naming the setting. A page iconv does not know is
// not used (CP936 stays): the process tells the diagnostic log so once.
std::string AnsiCodePageSettingError();

std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);

// The same for a named page. An unknown page leaves the text unchanged.
std::string Utf8ToCodePage(std::string_view utf8, std::string_view page);
std::string CodePageToUtf8(std::string_view bytes, std::string_view page);

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// True when every surrogate is part of a pair, so that Utf16ToUtf8 carries
// the text without replacing anything.
bool IsWellFormedUtf16(std::u16string_view utf16);

}  // namespace zanq
