#pragma once
// The one forwarding routine behind every member, early or late bound: the
// values in the service's form go to the member of the table, the results
// come back in the service's form, and are then turned into the client's
// form all at once, so that a failure leaves the client's variables as
// they were.

#include <cstdint>

#include "core/member_table.h"
#include "shell/automation_object.h"
#include "zanq/zanq_com.h"

namespace zanq::shell {

// Runs method `m` of the object's service. S_OK; ZANQ_E_CALL when the call
// failed (a runtime error of the service, which also ends its request).
// REQUIRES: args hold m's declared types; the caller checked the thread.
HRESULT CallService(AutomationObject& object, const Member& m, MemberValue* args,
                    MemberValue& result);

// A service value in the client's form, not yet handed over.
struct ClientValue {
  MemberType type = MemberType::kNone;
  int64_t integer = 0;
  double real = 0;
  bool flag = false;
  BSTR text = nullptr;  // owned until handed over
};

// Converts `value` (of declared type `type`). A number outside the client's
// type (I2, I4) gives `range_status`, a text that cannot be allocated gives
// `text_status`: nothing is ever wrapped around or cut.
HRESULT ToClient(const MemberValue& value, MemberType type, HRESULT range_status,
                 HRESULT text_status, ClientValue* out);
// Frees what a value not handed over owns.
void Discard(ClientValue& value);

// A client text in the service's form; false for ill-formed UTF-16.
bool TextFromClient(BSTR text, std::string* out);

}  // namespace zanq::shell
