#pragma once
// The settlement slip: one printable page that a cashier hands the patient,
// saying what the claim cost, what the scheme pays and why in a few lines,
// and what the patient pays.
//
// The page is self-contained HTML: the style is inline, there are no
// scripts, no images and no address outside the page, so it prints the
// same on a machine without a network. It is laid out for A5 paper (A4
// prints it as well), in a CJK font that Debian provides (Noto Sans CJK or
// WenQuanYi Zen Hei). Every stored text is escaped; amounts have two places
// and are right-aligned. A refunded claim, or the negated copy of one, says
// so at the top.

#include <string>

#include "insight/claim_explanation.h"

namespace zanq::insight {

// Text escaped for HTML content and attribute values (& < > " ').
std::string HtmlEscape(const std::string& text);

// The slip of the claim as a whole HTML document (UTF-8).
std::string SettlementSlipHtml(const ClaimExplanation& e);

}  // namespace zanq::insight
