#pragma once
// INI profile files, read and written the way the Windows profile functions
// do it: "[section]" lines, "key=value" lines, section and key names matched
// without regard to ASCII case, values trimmed of blanks (and of one pair of
// enclosing quotes). The file is read again on every call; nothing is cached.
//
// Files are stored in the ANSI code page (platform/text/codepage.h). The
// *String functions take and return UTF-8 and convert at the file edge; the
// *Bytes functions take and return the stored bytes unchanged, for values
// that are scrambled byte by byte.
//
// Writing replaces the key's line, or adds the key at the end of its section,
// or adds the section at the end of the file (creating the file if needed);
// every other line, comments included, is kept as it was. The new contents
// replace the file in one step (written beside it, then renamed), so a
// reader never sees half a file.
// Thread rules: any thread; writes in this process are serialised.

#include <string>
#include <string_view>

#include "platform/status.h"

namespace zanq {

bool FileExists(std::string_view path);

// The value of `key` in `section`, or `default_value` when the file, the
// section or the key is missing.
std::string ReadProfileString(std::string_view path, std::string_view section, std::string_view key,
                              std::string_view default_value);
// Fails when the file cannot be written, or when a name or the value could
// not be stored as one line (empty names, line breaks, '=' in the key, ']' in
// the section).
Status WriteProfileString(std::string_view path, std::string_view section, std::string_view key,
                          std::string_view value);

// The same without code-page conversion of names and values.
std::string ReadProfileBytes(std::string_view path, std::string_view section, std::string_view key,
                             std::string_view default_value);
Status WriteProfileBytes(std::string_view path, std::string_view section, std::string_view key,
                         std::string_view value);

}  // namespace zanq
