#pragma once
// Reading a statement text that comes from outside, without running it:
// how many statements it holds and which word it starts with. Quoted texts
// ('...', E'...'), quoted names ("...", [...], `...`), dollar-quoted texts
// ($$...$$, $tag$...$tag$) and comments (-- to the end of the line, /* */)
// are skipped, so a ';' or a keyword inside them does not count.
//
// These checks are a first line that gives a clear refusal; what a statement
// may do is enforced by the database (Transaction::RunReadOnly).
// Thread rules: pure functions.

#include <string>
#include <string_view>

#include "platform/status.h"

namespace zanq {

// Ok when `sql` holds exactly one statement: after the first ';' outside
// quotes and comments there is nothing but blanks, comments and further
// semicolons. An error saying why otherwise (no statement, several, or a
// quote or comment that does not end).
Status CheckSingleStatement(std::string_view sql);

// The first word of the text, upper-cased ASCII, after blanks, comments and
// opening parentheses: "SELECT", "WITH", "UPDATE". "" when the text starts
// with anything else.
std::string LeadingKeyword(std::string_view sql);

}  // namespace zanq
