#pragma once
// Review rules: administrator-written queries (NB_BCSHCZB) that can stop a
// pre-settlement. A rule of review kind SHLX is a select text (SYNTAX2) that
// returns rows exactly for the registrations it stops; "@DJLSH" in it names
// the registration (put in as a bound or quoted value, never as SQL; see
// factors_statement.h). Its first column gives the detail appended to the
// rule's message RGSHTJMS. Only the first rule of a kind (the database's
// natural order) is evaluated, and only while the system parameter
// SSJSSFQYSHLC is not 2 (its default is 2: rules off).
//
// Thread rules: the session's thread. Reading the parameter may seed it,
// which runs a unit of work of its own.

#include <string>

#include "platform/db/transaction.h"

namespace zanq {

// 1 when registration as_djlsh passes the review rule of kind ai_shlx (also
// when the rules are off, or the kind has no rule or an empty one); 0 when
// the rule stops it, with as_remsg = the rule's message followed by the
// first column of the rule's first row. A rule that cannot be run stops
// every registration: 0 with the database's error text in as_remsg.
int f_fysh_zd(Transaction& session, int ai_shlx, std::string& as_remsg,
              const std::string& as_djlsh);

}  // namespace zanq
