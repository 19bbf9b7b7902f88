// Late binding: IDispatch's names and Invoke, and the type information
// that serves them, all from the member table. Invoke converts the dispatch
// arguments (given in reverse order) to the declared types, calls the same
// forwarding routine as the interface table, and writes by-reference
// arguments and the result back.

#include <strings.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/member_table.h"
#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/variant.h"
#include "platform/text/codepage.h"
#include "shell/automation_object.h"
#include "shell/component.h"
#include "shell/member_call.h"

namespace zanq::shell {
namespace {

// Serves the lookup by name, where a hidden member is reported like an unknown one. Invoke goes by
// dispatch id and makes its own checks.
const Member* VisibleMember(std::string_view name) {
  const Member* m = FindMember(name);
  return m != nullptr && m->visible() ? m : nullptr;
}

// The type a client sees for each member type: kInt is 16 bits wide and a decimal travels as a
// double. CheckByRef and ValueIntoVariant both rely on this mapping, so it must agree with the
// union fields that ValueIntoVariant and WriteBack fill.
VARTYPE VarTypeOf(MemberType t) {
  switch (t) {
    case MemberType::kInt:
      return VT_I2;
    case MemberType::kLong:
      return VT_I4;
    case MemberType::kDecimal:
      return VT_R8;
    case MemberType::kString:
      return VT_BSTR;
    case MemberType::kBoolean:
      return VT_BOOL;
    case MemberType::kNone:
      return VT_EMPTY;
  }
  return VT_EMPTY;
}

// A dispatch argument in the service's form.
HRESULT FromVariant(const VARIANT& v, MemberType t, MemberValue* out) {
  switch (t) {
    case MemberType::kInt: {
      int64_t i = 0;
      // The limits are those of VT_I2, the type the client sees, although the service's int is
      // wider. 40000 lies outside them but inside the limits of kLong.
      HRESULT hr = com::VariantToInteger(v, INT16_MIN, INT16_MAX, &i);
      if (hr == S_OK) *out = static_cast<int>(i);
      return hr;
    }
    case MemberType::kLong: {
      int64_t i = 0;
      HRESULT hr = com::VariantToInteger(v, INT32_MIN, INT32_MAX, &i);
      if (hr == S_OK) *out = static_cast<long>(i);
      return hr;
    }
    case MemberType::kDecimal: {
      // A text is read as the amount it spells, exactly.
      if ((v.vt & ~VT_BYREF) == VT_BSTR) {
        // A double cannot hold a text such as 0.1 exactly, so text does not take the route below.
        // Text that does not parse is a type mismatch.
        std::string text;
        if (com::VariantToUtf8(v, &text) != S_OK) return DISP_E_TYPEMISMATCH;
        std::optional<Decimal> d = Decimal::Parse(text);
        if (!d) return DISP_E_TYPEMISMATCH;
        *out = *d;
        return S_OK;
      }
      double d = 0;
      HRESULT hr = com::VariantToDouble(v, &d);
      if (hr != S_OK) return hr;
      std::optional<Decimal> dec = Decimal::FromDouble(d);
      // The number is a valid double but has no Decimal form, which the client sees as an overflow
      // and not as a wrong type.
      if (!dec) return DISP_E_OVERFLOW;
      *out = *dec;
      return S_OK;
    }
    case MemberType::kString: {
      std::string text;
      HRESULT hr = com::VariantToUtf8(v, &text);
      // Gives a failed text conversion its own code. InvokePut recognises this code and turns it
      // into the one for property writes.
      if (hr == E_INVALIDARG) return ZANQ_E_ARG_CONVERT;
      if (hr == S_OK) *out = std::move(text);
      return hr;
    }
    case MemberType::kBoolean: {
      bool b = false;
      HRESULT hr = com::VariantToBool(v, &b);
      if (hr == S_OK) *out = b;
      return hr;
    }
    case MemberType::kNone:
      break;
  }
  return DISP_E_TYPEMISMATCH;
}

// A by-reference argument must point at a value of the declared type (or at
// a VARIANT); a value passed by value is converted and not written back.
HRESULT CheckByRef(const VARIANT& v, MemberType t) {
  if ((v.vt & VT_BYREF) == 0) return S_OK;
  // Tested here because WriteBack later stores through the pointer without looking again.
  if (v.u.byref == nullptr) return E_POINTER;
  // The type must match exactly. A kLong argument passed as VT_BYREF | VT_I2 is refused, since
  // WriteBack would store four bytes where the client has two.
  if (v.vt == (VT_BYREF | VT_VARIANT) || v.vt == (VT_BYREF | VarTypeOf(t))) return S_OK;
  return DISP_E_TYPEMISMATCH;
}

// Puts a converted value into a VARIANT (which owns it afterwards).
void ValueIntoVariant(ClientValue& c, VARIANT* target) {
  // The target's old content is overwritten without being freed, so callers clear the VARIANT
  // first.
  target->vt = VarTypeOf(c.type);
  switch (c.type) {
    case MemberType::kInt:
      target->u.iVal = static_cast<SHORT>(c.integer);
      break;
    case MemberType::kLong:
      target->u.lVal = static_cast<LONG>(c.integer);
      break;
    case MemberType::kDecimal:
      target->u.dblVal = c.real;
      break;
    case MemberType::kBoolean:
      target->u.boolVal = c.flag ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case MemberType::kString:
      target->u.bstrVal = c.text;
      // The string now belongs to the VARIANT. Clearing the field keeps a later Discard from
      // freeing it a second time.
      c.text = nullptr;
      break;
    case MemberType::kNone:
      target->vt = VT_EMPTY;
      break;
  }
}

// Writes a by-reference argument back through its pointer.
void WriteBack(ClientValue& c, VARIANT& arg) {
  // A referenced VARIANT takes the declared type whatever it held before: one that held the text
  // "5" for a kLong argument comes back as VT_I4.
  if (arg.vt == (VT_BYREF | VT_VARIANT)) {
    (void)com::ClearVariant(arg.u.pvarVal);
    ValueIntoVariant(c, arg.u.pvarVal);
    return;
  }
  switch (c.type) {
    case MemberType::kInt:
      *arg.u.piVal = static_cast<SHORT>(c.integer);
      break;
    case MemberType::kLong:
      *arg.u.plVal = static_cast<LONG>(c.integer);
      break;
    case MemberType::kDecimal:
      *arg.u.pdblVal = c.real;
      break;
    case MemberType::kBoolean:
      *arg.u.pboolVal = c.flag ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case MemberType::kString:
      // The caller's old string is freed before its pointer is replaced, as COM asks for a string
      // passed in and out; otherwise it would leak.
      com::FreeBstr(*arg.u.pbstrVal);
      *arg.u.pbstrVal = c.text;
      c.text = nullptr;
      break;
    case MemberType::kNone:
      break;
  }
}

// The value is converted into a local first, so the client's VARIANT is cleared only once nothing
// can fail any more.
HRESULT InvokeGet(AutomationObject& object, const Member& m, VARIANT* result) {
  ClientValue out;
  HRESULT hr;
  try {
    hr = ToClient(m.get(*object.service()), m.type, ZANQ_E_PROPERTY_READ, ZANQ_E_GET_CONVERT, &out);
  } catch (const std::bad_alloc&) {
    hr = ZANQ_E_GET_CONVERT;
  }
  // With no result to fill, the property has still been read; only the converted value is dropped.
  if (hr != S_OK || result == nullptr) {
    Discard(out);
    return hr;
  }
  (void)com::ClearVariant(result);
  ValueIntoVariant(out, result);
  return S_OK;
}

HRESULT InvokePut(AutomationObject& object, const Member& m, DISPPARAMS& params, UINT* arg_err) {
  // A put carries its value as the one named argument DISPID_PROPERTYPUT.
  if (params.cNamedArgs != 1 || params.rgdispidNamedArgs == nullptr ||
      params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
    return DISP_E_PARAMNOTFOUND;
  }
  if (params.cArgs != 1) return DISP_E_BADPARAMCOUNT;
  MemberValue v;
  HRESULT hr;
  try {
    hr = FromVariant(params.rgvarg[0], m.type, &v);
  } catch (const std::bad_alloc&) {
    // Running out of memory must not leave as an exception; it is reported as a failed conversion.
    hr = ZANQ_E_PUT_CONVERT;
  }
  if (hr == ZANQ_E_ARG_CONVERT) hr = ZANQ_E_PUT_CONVERT;
  if (hr != S_OK) {
    // The value is the only argument, so the failing index can only be 0.
    if (arg_err != nullptr) *arg_err = 0;
    return hr;
  }
  m.put(*object.service(), v);
  return S_OK;
}

// Works in stages: match arguments to parameters, convert them all, call the service, convert all
// outputs, then write them to the client. A failure before the last stage leaves the client's
// variables as they were, though the service call may already have had its effect.
HRESULT InvokeMethod(AutomationObject& object, const Member& m, DISPPARAMS& params, VARIANT* result,
                     UINT* arg_err) {
  const size_t n = m.arg_count;
  // Each parameter must be supplied; there are no optional ones to leave out.
  if (params.cArgs != n) return DISP_E_BADPARAMCOUNT;
  if (params.cNamedArgs > params.cArgs ||
      (params.cNamedArgs > 0 && params.rgdispidNamedArgs == nullptr)) {
    return DISP_E_PARAMNOTFOUND;
  }
  // Which dispatch argument fills which parameter: the positional ones
  // come last in rgvarg, in reverse order; named ones say their position.
  VARIANT* slot[kMaxMemberArgs] = {};
  UINT slot_index[kMaxMemberArgs] = {};
  const UINT named = params.cNamedArgs;
  const UINT positional = params.cArgs - named;
  // With three arguments of which one is named, rgvarg[0] is the named one, parameter 0 comes from
  // rgvarg[2] and parameter 1 from rgvarg[1].
  for (UINT i = 0; i < positional; ++i) {
    slot[i] = &params.rgvarg[params.cArgs - 1 - i];
    slot_index[i] = params.cArgs - 1 - i;
  }
  for (UINT k = 0; k < named; ++k) {
    DISPID p = params.rgdispidNamedArgs[k];
    // Refuses a position outside the parameters or one already filled. As the argument count
    // equals n and no slot is filled twice, each of the n slots is set after this loop, and the
    // code below can use them without a null test.
    if (p < 0 || static_cast<size_t>(p) >= n || slot[p] != nullptr) {
      if (arg_err != nullptr) *arg_err = k;
      return DISP_E_PARAMNOTFOUND;
    }
    slot[p] = &params.rgvarg[k];
    slot_index[p] = k;
  }
  MemberValue values[kMaxMemberArgs];
  for (size_t i = 0; i < n; ++i) {
    const MemberArg& a = m.args[i];
    HRESULT hr = a.by_ref ? CheckByRef(*slot[i], a.type) : S_OK;
    if (hr == S_OK) {
      try {
        hr = FromVariant(*slot[i], a.type, &values[i]);
      } catch (const std::bad_alloc&) {
        hr = ZANQ_E_ARGLIST;
      }
    }
    if (hr != S_OK) {
      // The client expects the index within rgvarg, not the parameter's position, which is why
      // slot_index was kept.
      if (arg_err != nullptr) *arg_err = slot_index[i];
      return hr;
    }
  }
  MemberValue service_result;
  // The values array serves both ways: after the call its by-reference entries are read again as
  // outputs.
  HRESULT hr = CallService(object, m, values, service_result);
  if (hr != S_OK) return hr;
  // The extra entry, at index n, is for the method's result.
  ClientValue out[kMaxMemberArgs + 1];
  auto discard_all = [&] {
    for (ClientValue& v : out) Discard(v);
  };
  for (size_t i = 0; i < n && hr == S_OK; ++i) {
    // A by-reference parameter may have been passed by value; there is then no place to write to
    // and nothing to convert.
    if (!m.args[i].by_ref || (slot[i]->vt & VT_BYREF) == 0) continue;
    hr = ToClient(values[i], m.args[i].type, ZANQ_E_BYREF_READ, ZANQ_E_BYREF_CONVERT, &out[i]);
  }
  // A result the client did not ask for is not converted, so it cannot make the call fail.
  if (hr == S_OK && m.type != MemberType::kNone && result != nullptr) {
    hr = ToClient(service_result, m.type, ZANQ_E_RESULT, ZANQ_E_RESULT_CONVERT, &out[n]);
  }
  if (hr != S_OK) {
    // Some outputs may already be converted and own strings that no client VARIANT has taken over.
    discard_all();
    return hr;
  }
  // All conversions have succeeded by now, so the client gets either every output or none.
  for (size_t i = 0; i < n; ++i) {
    if (m.args[i].by_ref && (slot[i]->vt & VT_BYREF) != 0) WriteBack(out[i], *slot[i]);
  }
  if (result != nullptr) {
    (void)com::ClearVariant(result);
    if (m.type != MemberType::kNone) ValueIntoVariant(out[n], result);
  }
  return S_OK;
}

// ---- Type information -----------------------------------------------------

HRESULT TiQueryInterface(ITypeInfo* self, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid != nullptr &&
      (com::SameGuid(*riid, IID_IUnknown) || com::SameGuid(*riid, IID_ITypeInfo))) {
    *ppv = self;
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
// The type information is a constant of the process: counting is moot.
ULONG TiAddRef(ITypeInfo*) { return 1; }
ULONG TiRelease(ITypeInfo*) { return 1; }
HRESULT TiNotImpl0(ITypeInfo*, void**) { return E_NOTIMPL; }
HRESULT TiNotImplIndex(ITypeInfo*, UINT, void**) { return E_NOTIMPL; }

// Gives the member's name first, then its parameters in declared order, up to max. With max 2 and
// three parameters, the client gets the member and its first parameter, and count is 2.
HRESULT TiGetNames(ITypeInfo*, DISPID memid, BSTR* names, UINT max, UINT* count) {
  if (names == nullptr || count == nullptr) return E_POINTER;
  *count = 0;
  const Member* m = FindMember(static_cast<int>(memid));
  if (m == nullptr) return DISP_E_MEMBERNOTFOUND;
  std::vector<const char*> all{m->name};
  for (size_t i = 0; i < m->arg_count; ++i) all.push_back(m->args[i].name);
  UINT n = 0;
  for (; n < max && n < all.size(); ++n) {
    names[n] = com::BstrFromUtf8(all[n]);
    // The strings made so far are freed and count stays 0, so the client has nothing to free.
    if (names[n] == nullptr) {
      for (UINT k = 0; k < n; ++k) com::FreeBstr(names[k]);
      return E_OUTOFMEMORY;
    }
  }
  *count = n;
  return S_OK;
}

HRESULT TiGetRefTypeOfImplType(ITypeInfo*, UINT, DWORD*) { return E_NOTIMPL; }
HRESULT TiGetImplTypeFlags(ITypeInfo*, UINT, INT*) { return E_NOTIMPL; }

HRESULT TiGetIDsOfNames(ITypeInfo*, LPOLESTR* names, UINT count, DISPID* ids) {
  return GetIDsOfNames(names, count, ids);
}

HRESULT TiInvoke(ITypeInfo*, void* instance, DISPID memid, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* excep, UINT* arg_err) {
  // The instance must be an In_zanv_dll pointer that an AutomationObject handed out, because the
  // owner is read from behind its table pointer. The call then joins the normal Invoke, including
  // its thread check.
  AutomationObject* object = AutomationObject::From(static_cast<In_zanv_dll*>(instance));
  if (object == nullptr || object->service() == nullptr) return E_INVALIDARG;
  return Invoke(*object, memid, flags, params, result, excep, arg_err);
}

HRESULT TiGetDocumentation(ITypeInfo*, DISPID memid, BSTR* name, BSTR* doc, DWORD* context,
                           BSTR* help_file) {
  const char* text = nullptr;
  // DISPID_UNKNOWN asks about the interface itself and not about a member.
  if (memid == DISPID_UNKNOWN) {
    text = kInterfaceName;
  } else if (const Member* m = FindMember(static_cast<int>(memid))) {
    text = m->name;
  } else {
    return DISP_E_MEMBERNOTFOUND;
  }
  if (name != nullptr) {
    *name = com::BstrFromUtf8(text);
    if (*name == nullptr) return E_OUTOFMEMORY;
  }
  // There is no help text or help file; the outputs are cleared so that the client does not free
  // stray pointers.
  if (doc != nullptr) *doc = nullptr;
  if (context != nullptr) *context = 0;
  if (help_file != nullptr) *help_file = nullptr;
  return S_OK;
}

HRESULT TiGetDllEntry(ITypeInfo*, DISPID, int, BSTR*, BSTR*, WORD*) { return E_NOTIMPL; }
HRESULT TiGetRefTypeInfo(ITypeInfo*, DWORD, ITypeInfo** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT TiAddressOfMember(ITypeInfo*, DISPID, int, void** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT TiCreateInstance(ITypeInfo*, IUnknown*, REFIID, void** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT TiGetMops(ITypeInfo*, DISPID, BSTR* out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT TiGetContainingTypeLib(ITypeInfo*, void** lib, UINT*) {
  if (lib != nullptr) *lib = nullptr;
  return E_NOTIMPL;
}
// The functions that would hand out these descriptions answer E_NOTIMPL, so there is nothing to
// release.
void TiReleaseNothing(ITypeInfo*, void*) {}

const ITypeInfoVtbl kTypeInfoVtbl = {
    .QueryInterface = &TiQueryInterface,
    .AddRef = &TiAddRef,
    .Release = &TiRelease,
    .GetTypeAttr = &TiNotImpl0,
    .GetTypeComp = &TiNotImpl0,
    .GetFuncDesc = &TiNotImplIndex,
    .GetVarDesc = &TiNotImplIndex,
    .GetNames = &TiGetNames,
    .GetRefTypeOfImplType = &TiGetRefTypeOfImplType,
    .GetImplTypeFlags = &TiGetImplTypeFlags,
    .GetIDsOfNames = &TiGetIDsOfNames,
    .Invoke = &TiInvoke,
    .GetDocumentation = &TiGetDocumentation,
    .GetDllEntry = &TiGetDllEntry,
    .GetRefTypeInfo = &TiGetRefTypeInfo,
    .AddressOfMember = &TiAddressOfMember,
    .CreateInstance = &TiCreateInstance,
    .GetMops = &TiGetMops,
    .GetContainingTypeLib = &TiGetContainingTypeLib,
    .ReleaseTypeAttr = &TiReleaseNothing,
    .ReleaseFuncDesc = &TiReleaseNothing,
    .ReleaseVarDesc = &TiReleaseNothing,
};

}  // namespace

ITypeInfo* TypeInfo() {
  static ITypeInfo info{&kTypeInfoVtbl};
  return &info;
}

HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) {
  if (count == 0) return S_OK;
  if (names == nullptr || ids == nullptr) return E_POINTER;
  // Preset so that each name not found keeps DISPID_UNKNOWN, even when the function returns early
  // below.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  auto text_of = [](LPOLESTR name, std::string* out) {
    if (name == nullptr) return false;
    size_t len = 0;
    while (name[len] != 0) ++len;
    std::u16string_view wide(name, len);
    // Ill-formed UTF-16 counts as a name that was not found, not as an error of its own.
    if (!IsWellFormedUtf16(wide)) return false;
    *out = Utf16ToUtf8(wide);
    return true;
  };
  std::string text;
  // The first name must be a member, since the other names have a meaning only as its parameters.
  const Member* m = text_of(names[0], &text) ? VisibleMember(text) : nullptr;
  if (m == nullptr) return DISP_E_UNKNOWNNAME;
  ids[0] = m->dispid;
  // Further names are the member's parameters, numbered from 0.
  HRESULT hr = S_OK;
  // The loop goes on after an unknown name, so the client gets each id that can be told. A member,
  // its second parameter and an unknown name give its dispatch id, 1 and DISPID_UNKNOWN, with
  // DISP_E_UNKNOWNNAME returned.
  for (UINT i = 1; i < count; ++i) {
    bool found = false;
    if (text_of(names[i], &text)) {
      for (size_t p = 0; p < m->arg_count; ++p) {
        // The lengths are compared first because strncasecmp, limited to the text's length, would
        // also accept a mere beginning of the parameter's name.
        if (text.size() == std::strlen(m->args[p].name) &&
            strncasecmp(text.c_str(), m->args[p].name, text.size()) == 0) {
          ids[i] = static_cast<DISPID>(p);
          found = true;
        }
      }
    }
    if (!found) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT Invoke(AutomationObject& object, DISPID dispid, WORD flags, DISPPARAMS* params,
               VARIANT* result, EXCEPINFO*, UINT* arg_err) {
  // Comes before anything that reaches the service object, whose database session belongs to the
  // creating thread.
  if (HRESULT hr = object.CheckThread(); hr != S_OK) return hr;
  const Member* m = FindMember(static_cast<int>(dispid));
  if (m == nullptr) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Missing params count as an empty argument list, so the routines below need no null test.
  DISPPARAMS& p = params != nullptr ? *params : none;
  if (p.cArgs > 0 && p.rgvarg == nullptr) return E_INVALIDARG;
  if (m->kind == MemberKind::kProperty) {
    // A put is tested first, so it wins when the flags also ask for a get. A put by reference is
    // handled as a plain put.
    if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
      return InvokePut(object, *m, p, arg_err);
    }
    // DISPATCH_METHOD is accepted for a read because late-bound clients often cannot tell a
    // property from a call without arguments and set both flags.
    if ((flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) != 0) {
      if (p.cArgs != 0) return DISP_E_BADPARAMCOUNT;
      return InvokeGet(object, *m, result);
    }
    return DISP_E_MEMBERNOTFOUND;
  }
  // A method that is not available is answered like an unknown id, and so is an attempt to get or
  // put a method.
  if ((flags & DISPATCH_METHOD) == 0 || !m->available()) return DISP_E_MEMBERNOTFOUND;
  return InvokeMethod(object, *m, p, result, arg_err);
}

}  // namespace zanq::shell
