// The interface table of In_zanv_dll (early binding). Every entry is
// generated from the member table: its C signature comes from the member's
// declared types, and the table below names each entry once, by the field
// of the public header it fills. The compiler checks the rest: that the
// field at that position is the table's member of that name (put_, get_ or
// the method's own name), and that the header's signature is the one the
// member table gives.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "core/member_table.h"
#include "platform/com/bstr.h"
#include "shell/automation_object.h"
#include "shell/member_call.h"

namespace zanq::shell {
namespace {

// The client's C type of each service type.
template <MemberType T>
struct Abi;
template <>
struct Abi<MemberType::kInt> {
  using Type = SHORT;
};
template <>
struct Abi<MemberType::kLong> {
  using Type = LONG;
};
template <>
struct Abi<MemberType::kDecimal> {
  using Type = double;
};
template <>
struct Abi<MemberType::kString> {
  using Type = BSTR;
};
// VARIANT_TRUE is -1, not 1, so booleans are compared or chosen explicitly in both directions and
// not cast.
template <>
struct Abi<MemberType::kBoolean> {
  using Type = VARIANT_BOOL;
};
template <>
struct Abi<MemberType::kNone> {
  using Type = char;  // no value; only its pointer type appears, always null
};

template <size_t M, size_t P>
using ArgType =
    std::conditional_t<kMembers[M].args[P].by_ref, typename Abi<kMembers[M].args[P].type>::Type*,
                       typename Abi<kMembers[M].args[P].type>::Type>;

// A client value in the service's form.
template <MemberType T>
HRESULT FromClient(typename Abi<T>::Type v, MemberValue& out) {
  if constexpr (T == MemberType::kInt) {
    out = int{v};
  } else if constexpr (T == MemberType::kLong) {
    out = long{v};
  } else if constexpr (T == MemberType::kDecimal) {
    std::optional<Decimal> d = Decimal::FromDouble(v);
    if (!d) return ZANQ_E_ARG_CONVERT;  // NaN or infinity: no amount
    out = *d;
  } else if constexpr (T == MemberType::kString) {
    std::string text;
    if (!TextFromClient(v, &text)) return ZANQ_E_ARG_CONVERT;
    out = std::move(text);
  } else if constexpr (T == MemberType::kBoolean) {
    // Clients may pass 1 as well as -1 for true; comparing with VARIANT_FALSE accepts both.
    out = v != VARIANT_FALSE;
  }
  return S_OK;
}

template <MemberType T, bool ByRef, typename A>
HRESULT ArgFromClient(A a, MemberValue& out) {
  if constexpr (ByRef) {
    // Checked before the value is read through the pointer, and before the service runs, because
    // Run converts the arguments first.
    if (a == nullptr) return E_POINTER;
    return FromClient<T>(*a, out);
  } else {
    return FromClient<T>(a, out);
  }
}

// Hands a converted value to the client's variable. A text replaces (and
// frees) the caller's previous text when `replace` is set (by-reference
// arguments); a retval has no previous value.
template <MemberType T>
void HandOver(ClientValue& v, typename Abi<T>::Type* target, bool replace) {
  // The cast loses nothing, because ToClient has already refused numbers outside the client's
  // type.
  if constexpr (T == MemberType::kInt || T == MemberType::kLong) {
    *target = static_cast<typename Abi<T>::Type>(v.integer);
  } else if constexpr (T == MemberType::kDecimal) {
    *target = v.real;
  } else if constexpr (T == MemberType::kBoolean) {
    *target = v.flag ? VARIANT_TRUE : VARIANT_FALSE;
  } else if constexpr (T == MemberType::kString) {
    // The old text has to be freed before the pointer is overwritten, as nothing else here refers
    // to it.
    if (replace) com::FreeBstr(*target);
    *target = v.text;
    // The client owns the text from here on; clearing the pointer keeps a later Discard from
    // freeing it.
    v.text = nullptr;
  }
}

template <size_t M, size_t P, typename A>
void HandOverArg(ClientValue& v, A a) {
  // By-value arguments have no client variable to write, and the compile-time test keeps HandOver
  // from being instantiated with a non-pointer.
  if constexpr (kMembers[M].args[P].by_ref) HandOver<kMembers[M].args[P].type>(v, a, true);
}

// The default sequence numbers the arguments: a member with three gets 0, 1, 2, which the
// specialization below unpacks as P.
template <size_t M, typename Seq = std::make_index_sequence<kMembers[M].arg_count>>
struct MethodStub;

template <size_t M, size_t... P>
struct MethodStub<M, std::index_sequence<P...>> {
  static constexpr const Member& m = kMembers[M];
  static constexpr size_t kArgs = sizeof...(P);
  using Result = typename Abi<m.type>::Type;

  // The checks run from the object outwards: instance, thread, availability, result pointer, then
  // arguments. The service is called after all of them pass, and client variables are written at
  // the very end, once no step can fail any more.
  static HRESULT Run(In_zanv_dll* self, ArgType<M, P>... a, Result* ret) {
    AutomationObject* object = AutomationObject::From(self);
    if (object == nullptr || object->service() == nullptr) return ZANQ_E_NO_INSTANCE;
    if (HRESULT hr = object->CheckThread(); hr != S_OK) return hr;
    if (!m.available()) return E_NOTIMPL;
    if constexpr (m.type != MemberType::kNone) {
      if (ret == nullptr) return E_POINTER;
    }
    HRESULT hr = S_OK;
    // The extra element avoids a zero-length array for a member without arguments.
    MemberValue values[kArgs + 1];
    // The fold works from left to right and keeps the first failure: if argument 1 of three fails,
    // argument 2 is skipped and hr holds the code of argument 1.
    try {
      ((hr = hr != S_OK ? hr : ArgFromClient<m.args[P].type, m.args[P].by_ref>(a, values[P])), ...);
    } catch (const std::bad_alloc&) {
      hr = ZANQ_E_ARGLIST;
    }
    if (hr != S_OK) return hr;
    MemberValue result;
    // The service may change by-reference values in this same array, which is why it is read again
    // below.
    hr = CallService(*object, m, values, result);
    if (hr != S_OK) return hr;
    // Everything is converted before anything is handed over.
    ClientValue out[kArgs + 1];
    ((hr = hr != S_OK || !m.args[P].by_ref ? hr
                                           : ToClient(values[P], m.args[P].type, ZANQ_E_BYREF_READ,
                                                      ZANQ_E_BYREF_CONVERT, &out[P])),
     ...);
    // The result takes the last slot: with two arguments they use out[0] and out[1], and the
    // result out[2].
    if (hr == S_OK && m.type != MemberType::kNone) {
      hr = ToClient(result, m.type, ZANQ_E_RESULT, ZANQ_E_RESULT_CONVERT, &out[kArgs]);
    }
    if (hr != S_OK) {
      // A text converted before the step that failed is still owned by its slot and would leak
      // without this.
      for (ClientValue& v : out) Discard(v);
      return hr;
    }
    (HandOverArg<M, P>(out[P], a), ...);
    // The variable behind ret may be uninitialized, so its old content must not be freed as a
    // text.
    if constexpr (m.type != MemberType::kNone) HandOver<m.type>(out[kArgs], ret, false);
    return S_OK;
  }

  // A member without a result has no trailing pointer in its client signature. Run accepts the
  // null here because it does not touch ret for kNone.
  static HRESULT RunWithoutResult(In_zanv_dll* self, ArgType<M, P>... a) {
    return Run(self, a..., nullptr);
  }
};

template <size_t M>
struct PropertyStub {
  static constexpr const Member& m = kMembers[M];
  using Value = typename Abi<m.type>::Type;

  static HRESULT Get(In_zanv_dll* self, Value* value) {
    AutomationObject* object = AutomationObject::From(self);
    if (object == nullptr || object->service() == nullptr) return ZANQ_E_NO_INSTANCE;
    if (HRESULT hr = object->CheckThread(); hr != S_OK) return hr;
    if (value == nullptr) return E_POINTER;
    ClientValue out;
    HRESULT hr;
    try {
      hr = ToClient(m.get(*object->service()), m.type, ZANQ_E_PROPERTY_READ, ZANQ_E_GET_CONVERT,
                    &out);
    } catch (const std::bad_alloc&) {
      hr = ZANQ_E_GET_CONVERT;
    }
    if (hr != S_OK) {
      Discard(out);
      return hr;
    }
    HandOver<m.type>(out, value, false);
    return S_OK;
  }

  static HRESULT Put(In_zanv_dll* self, Value value) {
    AutomationObject* object = AutomationObject::From(self);
    if (object == nullptr || object->service() == nullptr) return ZANQ_E_NO_INSTANCE;
    if (HRESULT hr = object->CheckThread(); hr != S_OK) return hr;
    MemberValue v;
    HRESULT hr;
    try {
      hr = FromClient<m.type>(value, v);
    } catch (const std::bad_alloc&) {
      hr = ZANQ_E_PUT_CONVERT;
    }
    // Whatever the conversion returned, a setter reports one code; methods pass on the argument's
    // own code instead.
    if (hr != S_OK) return ZANQ_E_PUT_CONVERT;
    m.put(*object->service(), v);
    return S_OK;
  }
};

// ---- The slots ------------------------------------------------------------

template <size_t N>
struct FieldName {
  // Public, so that the struct can serve as a template argument. N counts the closing zero: "init"
  // gives 5.
  char text[N];
  consteval FieldName(const char (&s)[N]) {  // NOLINT(google-explicit-constructor)
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

// Compares prefix plus member with field without joining them. For put_, ii_year and put_ii_year,
// the first loop uses up put_, the second ii_year, and field then stands at its end, so the answer
// is true. A field that is too short fails on its closing zero before the pointer can pass it; one
// that is too long fails in the last line.
consteval bool Names(const char* prefix, const char* member, const char* field) {
  while (*prefix != '\0') {
    if (*prefix++ != *field++) return false;
  }
  while (*member != '\0') {
    if (*member++ != *field++) return false;
  }
  return *field == '\0';
}

constexpr size_t kFirstMemberSlot = 7;  // after IUnknown and IDispatch
// A property takes two slots, so 15 properties put the first method at 7 + 30 = 37.
constexpr size_t kFirstMethodSlot = kFirstMemberSlot + 2 * kPropertyCount;
// Holds while the table consists of function pointers alone, which lets an offset divided by the
// pointer size serve as the slot number.
static_assert(sizeof(In_zanv_dllVtbl) == ZANQ_IN_ZANV_DLL_ENTRIES * sizeof(void*));
static_assert(kFirstMethodSlot + (kVisibleMemberCount - kPropertyCount) ==
              ZANQ_IN_ZANV_DLL_ENTRIES);

// The entry of slot `Slot`, which the header names `Field`.
template <size_t Slot, FieldName Field>
consteval auto SlotEntry() {
  static_assert(Slot >= kFirstMemberSlot && Slot < ZANQ_IN_ZANV_DLL_ENTRIES);
  if constexpr (Slot < kFirstMethodSlot) {
    // Setters stand before getters: slot 9 gives index 1 and the setter, slot 10 index 1 and the
    // getter.
    constexpr size_t index = (Slot - kFirstMemberSlot) / 2;
    constexpr bool put = (Slot - kFirstMemberSlot) % 2 == 0;
    static_assert(Names(put ? "put_" : "get_", kMembers[index].name, Field.text),
                  "the header's entry at this position is another property's accessor");
    if constexpr (put) {
      return &PropertyStub<index>::Put;
    } else {
      return &PropertyStub<index>::Get;
    }
  } else {
    // Methods follow the properties in kMembers: with 15 properties, slot 38 maps to 15 + 1 = 16.
    constexpr size_t index = kPropertyCount + (Slot - kFirstMethodSlot);
    static_assert(Names("", kMembers[index].name, Field.text),
                  "the header's entry at this position is another method");
    if constexpr (kMembers[index].type == MemberType::kNone) {
      return &MethodStub<index>::RunWithoutResult;
    } else {
      return &MethodStub<index>::Run;
    }
  }
}

// The slot comes from the field's place in the header, so moving a field there makes the name
// check in SlotEntry fail to compile unless the member table moves with it.
#define ZANQ_SLOT(field) \
  .field = SlotEntry<offsetof(In_zanv_dllVtbl, field) / sizeof(void*), FieldName(#field)>()

// ---- IUnknown and IDispatch -------------------------------------------------

HRESULT QueryInterfaceEntry(In_zanv_dll* self, REFIID riid, void** ppv) {
  AutomationObject* object = AutomationObject::From(self);
  if (object == nullptr) return E_POINTER;
  return object->QueryInterface(riid, ppv);
}

ULONG AddRefEntry(In_zanv_dll* self) {
  AutomationObject* object = AutomationObject::From(self);
  return object == nullptr ? 0 : object->AddRef();
}

ULONG ReleaseEntry(In_zanv_dll* self) {
  AutomationObject* object = AutomationObject::From(self);
  return object == nullptr ? 0 : object->Release();
}

HRESULT GetTypeInfoCountEntry(In_zanv_dll*, UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT GetTypeInfoEntry(In_zanv_dll*, UINT index, LCID, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  // Index 0 is the one type description that GetTypeInfoCountEntry announces. The output is
  // already null here, so a refused index leaves no stale pointer.
  if (index != 0) return DISP_E_BADINDEX;
  ITypeInfo* type_info = TypeInfo();
  // COM gives the caller a reference of its own to release; without this, that release would use
  // up one the caller does not own.
  type_info->lpVtbl->AddRef(type_info);
  *info = type_info;
  return S_OK;
}

// The interface id and the locale do not matter: names are the members'
// own, and values are never formatted by locale.
HRESULT GetIDsOfNamesEntry(In_zanv_dll*, REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return GetIDsOfNames(names, count, ids);
}

HRESULT InvokeEntry(In_zanv_dll* self, DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params,
                    VARIANT* result, EXCEPINFO* excep, UINT* arg_err) {
  AutomationObject* object = AutomationObject::From(self);
  // Needs a service, unlike the three IUnknown entries, which work on the object alone.
  if (object == nullptr || object->service() == nullptr) return ZANQ_E_NO_INSTANCE;
  return Invoke(*object, dispid, flags, params, result, excep, arg_err);
}

// clang-format off
const In_zanv_dllVtbl kVtbl = {
    .QueryInterface = &QueryInterfaceEntry,
    .AddRef = &AddRefEntry,
    .Release = &ReleaseEntry,
    .GetTypeInfoCount = &GetTypeInfoCountEntry,
    .GetTypeInfo = &GetTypeInfoEntry,
    .GetIDsOfNames = &GetIDsOfNamesEntry,
    .Invoke = &InvokeEntry,
    ZANQ_SLOT(put_ii_year), ZANQ_SLOT(get_ii_year),
    ZANQ_SLOT(put_ib_logon), ZANQ_SLOT(get_ib_logon),
    ZANQ_SLOT(put_ib_canwork), ZANQ_SLOT(get_ib_canwork),
    ZANQ_SLOT(put_is_inifilename), ZANQ_SLOT(get_is_inifilename),
    ZANQ_SLOT(put_is_dbmsname), ZANQ_SLOT(get_is_dbmsname),
    ZANQ_SLOT(put_is_blypbh), ZANQ_SLOT(get_is_blypbh),
    ZANQ_SLOT(put_is_blfygb), ZANQ_SLOT(get_is_blfygb),
    ZANQ_SLOT(put_is_blyplb), ZANQ_SLOT(get_is_blyplb),
    ZANQ_SLOT(put_is_yybh), ZANQ_SLOT(get_is_yybh),
    ZANQ_SLOT(put_is_dwmc), ZANQ_SLOT(get_is_dwmc),
    ZANQ_SLOT(put_is_czy), ZANQ_SLOT(get_is_czy),
    ZANQ_SLOT(put_is_mkmc), ZANQ_SLOT(get_is_mkmc),
    ZANQ_SLOT(put_is_out), ZANQ_SLOT(get_is_out),
    ZANQ_SLOT(put_il_zxnd), ZANQ_SLOT(get_il_zxnd),
    ZANQ_SLOT(put_is_icd10), ZANQ_SLOT(get_is_icd10),
    ZANQ_SLOT(f_getshje), ZANQ_SLOT(f_getfyze), ZANQ_SLOT(f_getjzxh), ZANQ_SLOT(f_mzgetfyze),
    ZANQ_SLOT(f_mzgetshje), ZANQ_SLOT(f_commit), ZANQ_SLOT(f_rollback), ZANQ_SLOT(get_zhlx2),
    ZANQ_SLOT(f_getmhcx), ZANQ_SLOT(f_writelog), ZANQ_SLOT(f_get_dbstatus), ZANQ_SLOT(f_connect),
    ZANQ_SLOT(f_check_dbstatus), ZANQ_SLOT(f_db_reconnect), ZANQ_SLOT(init), ZANQ_SLOT(dispose),
    ZANQ_SLOT(is_execute), ZANQ_SLOT(get_sqldata), ZANQ_SLOT(get_data), ZANQ_SLOT(f_checkgrzh),
    ZANQ_SLOT(f_fyyjs), ZANQ_SLOT(of_checkfphm), ZANQ_SLOT(of_checkjbbm), ZANQ_SLOT(f_fyjs),
    ZANQ_SLOT(f_resavefybx), ZANQ_SLOT(f_zydj), ZANQ_SLOT(f_uploadfyxx), ZANQ_SLOT(of_error),
    ZANQ_SLOT(computefylj_bybcxm), ZANQ_SLOT(getdata_ick_update), ZANQ_SLOT(f_getjbcode_drgs),
    ZANQ_SLOT(f_fyyjs_drgs), ZANQ_SLOT(f_fyjs_drgs), ZANQ_SLOT(f_resavefybx_drgs),
    ZANQ_SLOT(of_checkjbbm_drgs), ZANQ_SLOT(get_mzbxbl), ZANQ_SLOT(of_checkickh),
    ZANQ_SLOT(f_gdczdj), ZANQ_SLOT(f_canclezydj), ZANQ_SLOT(f_getdzmlbyitem),
    ZANQ_SLOT(f_uploaddzml), ZANQ_SLOT(f_mrdzmx), ZANQ_SLOT(f_disconnect),
    ZANQ_SLOT(of_checkxmmx), ZANQ_SLOT(get_result),
};
// clang-format on

#undef ZANQ_SLOT

}  // namespace

const In_zanv_dllVtbl& ObjectVtbl() { return kVtbl; }

}  // namespace zanq::shell
