#pragma once
// nv_file: whole-file write and read of byte data, used for the request copy
// files and the data exports. It holds no state; any number may exist.
//
// Data is a byte string held in a std::string (a blob): written and read
// exactly as given, with no code-page conversion. A text meant for such a
// file is converted to the system's ANSI code page by the caller first
// (Utf8ToAnsi in platform/text/codepage.h).
//
// Nothing throws; every failure is -1, and the file is closed before
// returning in every case.
// Thread rules: a writer holds an exclusive lock on the file while it
// writes (an advisory lock: other writers through nv_file are kept out, and
// a second writer that finds the file locked fails at once instead of
// waiting).

#include <cstdint>
#include <string>
#include <string_view>

namespace zanq {

class nv_file {
 public:
  // Writes all of ablb_data to as_filename, creating the file when missing:
  // appended to the end when ab_append, otherwise replacing the content.
  // Returns 1 when written; -1 when the file cannot be opened or locked, or
  // a write fails part-way (what was written by then stays written).
  int of_filewrite(const std::string& as_filename, std::string_view ablb_data,
                   bool ab_append) const;

  // Reads the whole of as_filename into ablb_data. Returns the file's length
  // in bytes as taken before reading (0 for an empty file, with ablb_data
  // empty); -1 when the file cannot be opened or the read fails, leaving
  // ablb_data as it was.
  int64_t of_fileread(const std::string& as_filename, std::string& ablb_data) const;
};

}  // namespace zanq
