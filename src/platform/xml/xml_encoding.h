#pragma once
// The encoding of an XML text that arrives as bytes (a request file, a copy
// kept under "log"), and the declaration that names it.
//
// Inside the process every text is UTF-8 and XmlDocument ignores the
// declared encoding. Where a text comes in as bytes its encoding is decided
// once, here, as XML readers decide it:
//   a byte-order mark       UTF-8, UTF-16LE or UTF-16BE, whatever the
//                           declaration says
//   "<?xml" in UTF-16       UTF-16 without a mark (either byte order)
//   encoding="..."          the declared encoding (GBK, GB2312, GB18030,
//                           UTF-8 or any other page iconv knows)
//   none of these           UTF-8
// Bytes that are not valid in that encoding make the text unreadable; they
// are never replaced or guessed at (GBK bytes without a declaration are not
// UTF-8 and are refused when the document is loaded).
// Thread rules: pure functions.

#include <string>
#include <string_view>

#include "platform/status.h"

namespace zanq {

// The text of `bytes` as UTF-8 (its mark removed, its declaration kept as
// it is). An error says why the bytes cannot be read: an encoding nobody
// knows, or bytes that are not valid in the encoding found.
Result<std::string> XmlBytesToUtf8(std::string_view bytes);

// `text` (UTF-8) with a declaration that names `encoding`: the encoding of
// an existing declaration replaced or added, or a declaration
// `<?xml version="1.0" encoding="..."?>` put in front when it has none.
// For writing the text in that encoding, so that it reads back as it was.
std::string WithDeclaredEncoding(std::string_view text, std::string_view encoding);

// The name a declaration gives the code page `page` (iconv's spelling):
// "GBK" for CP936, the page's own name otherwise.
std::string DeclaredEncodingName(std::string_view page);

}  // namespace zanq
