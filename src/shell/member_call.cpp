/*
 * Carries one member call through to the service and turns its values into the client's types.
 * CallService hands exceptions to AbandonRequest, and TakeRuntimeError then decides the status.
 * After that ToClient fills a ClientValue without touching the client's variables, and whoever
 * holds one either hands it over or gives it to Discard. TextFromClient serves the opposite
 * direction, for text coming in.
 */
#include "shell/member_call.h"

#include <exception>
#include <limits>

#include "platform/com/bstr.h"

namespace zanq::shell {

HRESULT CallService(AutomationObject& object, const Member& m, MemberValue* args,
                    MemberValue& result) {
  n_qelm_dll& service = *object.service();
  try {
    m.call(service, args, result);
  } catch (const std::exception& e) {
    service.AbandonRequest(e.what());
  } catch (...) {
    service.AbandonRequest("unexpected failure");
  }
  // A runtime error fails the member call; the client's by-reference
  // values stay as they were.
  if (service.TakeRuntimeError()) return ZANQ_E_CALL;
  return S_OK;
}

HRESULT ToClient(const MemberValue& value, MemberType type, HRESULT range_status,
                 HRESULT text_status, ClientValue* out) {
  out->type = type;
  switch (type) {
    case MemberType::kInt: {
      const int* v = std::get_if<int>(&value);
      if (v == nullptr) return range_status;
      // The service's int is wider than SHORT: 40000 exceeds 32767, so it gives range_status and
      // out->integer is not written.
      if (*v < std::numeric_limits<SHORT>::min() || *v > std::numeric_limits<SHORT>::max()) {
        return range_status;
      }
      out->integer = *v;
      return S_OK;
    }
    case MemberType::kLong: {
      const long* v = std::get_if<long>(&value);
      if (v == nullptr) return range_status;
      if (*v < std::numeric_limits<LONG>::min() || *v > std::numeric_limits<LONG>::max()) {
        return range_status;
      }
      out->integer = *v;
      return S_OK;
    }
    case MemberType::kDecimal: {
      const Decimal* v = std::get_if<Decimal>(&value);
      if (v == nullptr) return range_status;
      out->real = v->ToDouble();
      return S_OK;
    }
    case MemberType::kBoolean: {
      const bool* v = std::get_if<bool>(&value);
      if (v == nullptr) return range_status;
      out->flag = *v;
      return S_OK;
    }
    case MemberType::kString: {
      const std::string* v = std::get_if<std::string>(&value);
      if (v == nullptr) return range_status;
      out->text = com::BstrFromUtf8(*v);
      return out->text == nullptr ? text_status : S_OK;
    }
    case MemberType::kNone:
      return S_OK;
  }
  return range_status;
}

void Discard(ClientValue& value) {
  com::FreeBstr(value.text);
  // Cleared so that a second Discard does not free the same text again.
  value.text = nullptr;
}

bool TextFromClient(BSTR text, std::string* out) {
  try {
    return com::Utf8FromBstr(text, *out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace zanq::shell
