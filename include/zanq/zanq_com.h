/*
 * zanq_com.h: the binary interface of libzanq_dll.so, the automation shell
 * of the zanq settlement component, for clients written in C or C++.
 *
 * The library speaks the COM binary interface on Linux: an object is a
 * pointer to a pointer to a table of functions; every member returns an
 * HRESULT (negative: failure). The types below have the Windows x64 layout
 * (BSTR: UTF-16 text after a 32-bit byte length; VARIANT 24 bytes;
 * DISPPARAMS 24 bytes; EXCEPINFO 64 bytes) so that code written against
 * the Windows headers ports with few changes. Texts are UTF-16 at this
 * boundary and UTF-8 inside the component; every character survives the
 * trip (a text with an unpaired surrogate is refused).
 *
 * The library exports only these functions:
 *   DllRegisterServer, DllUnregisterServer, DllGetClassObject,
 *   DllCanUnloadNow, SysAllocString, SysAllocStringLen, SysFreeString,
 *   SysStringLen, VariantInit, VariantClear.
 * Load it with dlopen and find them with dlsym (the PFN_ types below).
 *
 * Creating an object, the way a Windows client's CoCreateInstance does:
 *   1. DllGetClassObject(&CLSID_n_zanv_dll, &IID_IClassFactory, &factory)
 *   2. factory->lpVtbl->CreateInstance(factory, NULL, &IID_In_zanv_dll, &obj)
 *   3. factory->lpVtbl->Release(factory)
 * The object must be called on the thread that created it (apartment
 * threading); a member called from another thread fails with
 * RPC_E_WRONG_THREAD. Objects of one thread share one database session.
 * Release may be called from any thread.
 *
 * Ownership of texts: a BSTR passed in stays the caller's; a BSTR returned
 * (retval, or written back through a by-reference argument, which first
 * frees the caller's previous text) is the caller's to SysFreeString. A
 * NULL BSTR counts as an empty text.
 *
 * examples/zanq_client.c shows a whole client.
 */
#ifndef ZANQ_ZANQ_COM_H_
#define ZANQ_ZANQ_COM_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Base types (Windows sizes) --------------------------------------- */

typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t INT;
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int16_t VARIANT_BOOL;
typedef uint16_t VARTYPE;
typedef LONG DISPID;
typedef DWORD LCID;
typedef double DATE;
#ifdef __cplusplus
typedef char16_t OLECHAR;
#else
typedef uint16_t OLECHAR;
#endif
typedef OLECHAR* BSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID* REFGUID;
typedef const IID* REFIID;
typedef const CLSID* REFCLSID;

/* ---- Status values ---------------------------------------------------- */

#define ZANQ_HR(x) ((HRESULT)(uint32_t)(x))
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ZANQ_HR(0x80004001u)
#define E_NOINTERFACE ZANQ_HR(0x80004002u)
#define E_POINTER ZANQ_HR(0x80004003u)
#define E_FAIL ZANQ_HR(0x80004005u)
#define E_OUTOFMEMORY ZANQ_HR(0x8007000Eu)
#define E_INVALIDARG ZANQ_HR(0x80070057u)
#define CLASS_E_NOAGGREGATION ZANQ_HR(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE ZANQ_HR(0x80040111u)
#define RPC_E_WRONG_THREAD ZANQ_HR(0x8001010Eu)
#define DISP_E_UNKNOWNINTERFACE ZANQ_HR(0x80020001u)
#define DISP_E_MEMBERNOTFOUND ZANQ_HR(0x80020003u)
#define DISP_E_PARAMNOTFOUND ZANQ_HR(0x80020004u)
#define DISP_E_TYPEMISMATCH ZANQ_HR(0x80020005u)
#define DISP_E_UNKNOWNNAME ZANQ_HR(0x80020006u)
#define DISP_E_NONAMEDARGS ZANQ_HR(0x80020007u)
#define DISP_E_BADVARTYPE ZANQ_HR(0x80020008u)
#define DISP_E_OVERFLOW ZANQ_HR(0x8002000Au)
#define DISP_E_BADINDEX ZANQ_HR(0x8002000Bu)
#define DISP_E_BADPARAMCOUNT ZANQ_HR(0x8002000Eu)
#define TYPE_E_CANTLOADLIBRARY ZANQ_HR(0x80029C4Au)
/* A Win32 error code as an HRESULT (what registration returns). */
#define ZANQ_HRESULT_FROM_WIN32(e) \
  ((e) == 0 ? S_OK : ZANQ_HR(0x80070000u | ((uint32_t)(e)&0xFFFFu)))
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_ACCESS_DENIED 5

/* Status codes of the shell itself (the member and creation machinery).
 * A service that refuses a request is not one of these: its member returns
 * S_OK and the refusal is in its result or answer text. */
#define ZANQ_E_TYPELIB ((HRESULT)-8201)          /* type information unavailable */
#define ZANQ_E_CONTEXT_TABLE ((HRESULT)-8204)    /* thread table cannot be consulted */
#define ZANQ_E_CONTEXT_FULL ((HRESULT)-8205)     /* 256 threads already hold objects */
#define ZANQ_E_CONTEXT_VANISHED ((HRESULT)-8206) /* thread entry vanished */
#define ZANQ_E_ARGLIST ((HRESULT)-8301)          /* argument list cannot be allocated */
#define ZANQ_E_NO_INSTANCE ((HRESULT)-8302)      /* object has no service instance */
#define ZANQ_E_NEW_CONTEXT ((HRESULT)-8304)      /* application context refused */
#define ZANQ_E_NEW_INSTANCE ((HRESULT)-8305)     /* service instance refused */
#define ZANQ_E_CALL ((HRESULT)-8319)             /* the method call itself failed */
#define ZANQ_E_RESULT ((HRESULT)-8320)           /* result cannot be read in its type */
#define ZANQ_E_BYREF_READ ((HRESULT)-8322)       /* by-reference value cannot be read back */
#define ZANQ_E_PROPERTY_READ ((HRESULT)-8315)    /* property value out of its type */
#define ZANQ_E_PUT_CONVERT ((HRESULT)-8401)      /* property text cannot be converted in */
#define ZANQ_E_GET_CONVERT ((HRESULT)-8402)      /* property text cannot be converted out */
#define ZANQ_E_ARG_CONVERT ((HRESULT)-8403)      /* argument text cannot be converted in */
#define ZANQ_E_BYREF_CONVERT ((HRESULT)-8404)    /* by-reference text cannot be converted out */
#define ZANQ_E_RESULT_CONVERT ((HRESULT)-8405)   /* result text cannot be converted out */

/* ---- VARIANT and friends ---------------------------------------------- */

enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000
};

struct IUnknown;
struct IDispatch;

typedef struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    BSTR bstrVal;
    struct IUnknown* punkVal;
    struct IDispatch* pdispVal;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    float* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    struct VARIANT* pvarVal;
    void* byref;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } brecVal;
  } u;
} VARIANT;
typedef VARIANT VARIANTARG;

typedef struct DISPPARAMS {
  VARIANTARG* rgvarg;        /* arguments in reverse order */
  DISPID* rgdispidNamedArgs; /* DISPID_PROPERTYPUT for a property put */
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

typedef struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(struct EXCEPINFO*);
  SCODE scode;
} EXCEPINFO;

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8
#define DISPID_UNKNOWN ((DISPID)-1)
#define DISPID_PROPERTYPUT ((DISPID)-3)

/* ---- Interfaces ------------------------------------------------------- */

typedef struct IUnknownVtbl {
  HRESULT (*QueryInterface)(struct IUnknown* This, REFIID riid, void** ppv);
  ULONG (*AddRef)(struct IUnknown* This);
  ULONG (*Release)(struct IUnknown* This);
} IUnknownVtbl;
typedef struct IUnknown {
  const IUnknownVtbl* lpVtbl;
} IUnknown;

typedef struct IClassFactory IClassFactory;
typedef struct IClassFactoryVtbl {
  HRESULT (*QueryInterface)(IClassFactory* This, REFIID riid, void** ppv);
  ULONG (*AddRef)(IClassFactory* This);
  ULONG (*Release)(IClassFactory* This);
  HRESULT (*CreateInstance)(IClassFactory* This, IUnknown* outer, REFIID riid, void** ppv);
  HRESULT (*LockServer)(IClassFactory* This, BOOL lock);
} IClassFactoryVtbl;
struct IClassFactory {
  const IClassFactoryVtbl* lpVtbl;
};

/* The type information of In_zanv_dll answers its names and dispatch
 * identifiers (GetNames, GetIDsOfNames, GetDocumentation's name) and Invoke;
 * the entries that hand out type description structures answer E_NOTIMPL. */
typedef struct ITypeInfo ITypeInfo;
typedef struct ITypeInfoVtbl {
  HRESULT (*QueryInterface)(ITypeInfo* This, REFIID riid, void** ppv);
  ULONG (*AddRef)(ITypeInfo* This);
  ULONG (*Release)(ITypeInfo* This);
  HRESULT (*GetTypeAttr)(ITypeInfo* This, void** ppTypeAttr);
  HRESULT (*GetTypeComp)(ITypeInfo* This, void** ppTComp);
  HRESULT (*GetFuncDesc)(ITypeInfo* This, UINT index, void** ppFuncDesc);
  HRESULT (*GetVarDesc)(ITypeInfo* This, UINT index, void** ppVarDesc);
  HRESULT (*GetNames)(ITypeInfo* This, DISPID memid, BSTR* rgBstrNames, UINT cMaxNames,
                      UINT* pcNames);
  HRESULT (*GetRefTypeOfImplType)(ITypeInfo* This, UINT index, DWORD* pRefType);
  HRESULT (*GetImplTypeFlags)(ITypeInfo* This, UINT index, INT* pImplTypeFlags);
  HRESULT (*GetIDsOfNames)(ITypeInfo* This, LPOLESTR* rgszNames, UINT cNames, DISPID* pMemId);
  HRESULT (*Invoke)(ITypeInfo* This, void* pvInstance, DISPID memid, WORD wFlags,
                    DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                    UINT* puArgErr);
  HRESULT (*GetDocumentation)(ITypeInfo* This, DISPID memid, BSTR* pBstrName,
                              BSTR* pBstrDocString, DWORD* pdwHelpContext, BSTR* pBstrHelpFile);
  HRESULT (*GetDllEntry)(ITypeInfo* This, DISPID memid, int invKind, BSTR* pBstrDllName,
                         BSTR* pBstrName, WORD* pwOrdinal);
  HRESULT (*GetRefTypeInfo)(ITypeInfo* This, DWORD hRefType, ITypeInfo** ppTInfo);
  HRESULT (*AddressOfMember)(ITypeInfo* This, DISPID memid, int invKind, void** ppv);
  HRESULT (*CreateInstance)(ITypeInfo* This, IUnknown* outer, REFIID riid, void** ppvObj);
  HRESULT (*GetMops)(ITypeInfo* This, DISPID memid, BSTR* pBstrMops);
  HRESULT (*GetContainingTypeLib)(ITypeInfo* This, void** ppTLib, UINT* pIndex);
  void (*ReleaseTypeAttr)(ITypeInfo* This, void* pTypeAttr);
  void (*ReleaseFuncDesc)(ITypeInfo* This, void* pFuncDesc);
  void (*ReleaseVarDesc)(ITypeInfo* This, void* pVarDesc);
} ITypeInfoVtbl;
struct ITypeInfo {
  const ITypeInfoVtbl* lpVtbl;
};

typedef struct IDispatch IDispatch;
typedef struct IDispatchVtbl {
  HRESULT (*QueryInterface)(IDispatch* This, REFIID riid, void** ppv);
  ULONG (*AddRef)(IDispatch* This);
  ULONG (*Release)(IDispatch* This);
  HRESULT (*GetTypeInfoCount)(IDispatch* This, UINT* pctinfo);
  HRESULT (*GetTypeInfo)(IDispatch* This, UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo);
  HRESULT (*GetIDsOfNames)(IDispatch* This, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                           LCID lcid, DISPID* rgDispId);
  HRESULT (*Invoke)(IDispatch* This, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                    DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                    UINT* puArgErr);
} IDispatchVtbl;
struct IDispatch {
  const IDispatchVtbl* lpVtbl;
};

/* The transaction server's activation interface, answered by a companion
 * object of each automation object. */
typedef struct IObjectControl IObjectControl;
typedef struct IObjectControlVtbl {
  HRESULT (*QueryInterface)(IObjectControl* This, REFIID riid, void** ppv);
  ULONG (*AddRef)(IObjectControl* This);
  ULONG (*Release)(IObjectControl* This);
  HRESULT (*Activate)(IObjectControl* This);
  void (*Deactivate)(IObjectControl* This);
  BOOL (*CanBePooled)(IObjectControl* This);
} IObjectControlVtbl;
struct IObjectControl {
  const IObjectControlVtbl* lpVtbl;
};

/* ---- In_zanv_dll: the dual interface of the service object -------------
 * IUnknown (3), IDispatch (4), then for each property its put and its get,
 * then the methods, in dispatch-identifier order: 82 entries. A method's
 * result is its last parameter; texts by reference are in/out. */
typedef struct In_zanv_dll In_zanv_dll;
typedef struct In_zanv_dllVtbl {
  /* IUnknown */
  HRESULT (*QueryInterface)(In_zanv_dll* This, REFIID riid, void** ppv);
  ULONG (*AddRef)(In_zanv_dll* This);
  ULONG (*Release)(In_zanv_dll* This);
  /* IDispatch */
  HRESULT (*GetTypeInfoCount)(In_zanv_dll* This, UINT* pctinfo);
  HRESULT (*GetTypeInfo)(In_zanv_dll* This, UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo);
  HRESULT (*GetIDsOfNames)(In_zanv_dll* This, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                           LCID lcid, DISPID* rgDispId);
  HRESULT (*Invoke)(In_zanv_dll* This, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                    DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                    UINT* puArgErr);
  /* Properties, DISPID 1 to 15 */
  HRESULT (*put_ii_year)(In_zanv_dll* This, SHORT value);
  HRESULT (*get_ii_year)(In_zanv_dll* This, SHORT* value);
  HRESULT (*put_ib_logon)(In_zanv_dll* This, VARIANT_BOOL value);
  HRESULT (*get_ib_logon)(In_zanv_dll* This, VARIANT_BOOL* value);
  HRESULT (*put_ib_canwork)(In_zanv_dll* This, VARIANT_BOOL value);
  HRESULT (*get_ib_canwork)(In_zanv_dll* This, VARIANT_BOOL* value);
  HRESULT (*put_is_inifilename)(In_zanv_dll* This, BSTR value);
  HRESULT (*get_is_inifilename)(In_zanv_dll* This, BSTR* value);
  HRESULT (*put_is_dbmsname)(In_zanv_dll* This, BSTR value);
  HRESULT (*get_is_dbmsname)(In_zanv_dll* This, BSTR* value);
  HRESULT (*put_is_blypbh)(In_zanv_dll* This, BSTR value);
  HRESULT (*get_is_blypbh)(In_zanv_dll* This, BSTR* value);
  HRESULT (*put_is_blfygb)(In_zanv_dll* This, BSTR value);
  HRESULT (*get_is_blfygb)(In_zanv_dll* This, BSTR* value);
  HRESULT (*put_is_blyplb)(In_zanv_dll* This, BSTR value);
  HRESULT (*get_is_blyplb)(In_zanv_dll* This, BSTR* value);
  HRESULT (*put_is_yybh)(In_zanv_dll* This, BSTR value);
  HRESULT (*get_is_yybh)(In_zanv_dll* This, BSTR* value);
  HRESULT (*put_is_dwmc)(In_zanv_dll* This, BSTR value);
  HRESULT (*get_is_dwmc)(In_zanv_dll* This, BSTR* value);
  HRESULT (*put_is_czy)(In_zanv_dll* This, BSTR value);
  HRESULT (*get_is_czy)(In_zanv_dll* This, BSTR* value);
  HRESULT (*put_is_mkmc)(In_zanv_dll* This, BSTR value);
  HRESULT (*get_is_mkmc)(In_zanv_dll* This, BSTR* value);
  HRESULT (*put_is_out)(In_zanv_dll* This, BSTR value);
  HRESULT (*get_is_out)(In_zanv_dll* This, BSTR* value);
  HRESULT (*put_il_zxnd)(In_zanv_dll* This, LONG value);
  HRESULT (*get_il_zxnd)(In_zanv_dll* This, LONG* value);
  HRESULT (*put_is_icd10)(In_zanv_dll* This, BSTR value);
  HRESULT (*get_is_icd10)(In_zanv_dll* This, BSTR* value);
  /* Methods, DISPID 16 to 60 */
  HRESULT (*f_getshje)(In_zanv_dll* This, LONG al_bxid, double* result);
  HRESULT (*f_getfyze)(In_zanv_dll* This, LONG al_bxid, double* result);
  HRESULT (*f_getjzxh)(In_zanv_dll* This, LONG al_bxid, SHORT ai_type, LONG* result);
  HRESULT (*f_mzgetfyze)(In_zanv_dll* This, LONG al_bxid, double* result);
  HRESULT (*f_mzgetshje)(In_zanv_dll* This, LONG al_bxid, double* result);
  HRESULT (*f_commit)(In_zanv_dll* This);
  HRESULT (*f_rollback)(In_zanv_dll* This);
  HRESULT (*get_zhlx2)(In_zanv_dll* This, SHORT ai_zhnd, BSTR as_grbh, SHORT* result);
  HRESULT (*f_getmhcx)(In_zanv_dll* This, SHORT ai_type, BSTR as_data, BSTR* result);
  HRESULT (*f_writelog)(In_zanv_dll* This, LONG al_bxid, SHORT* result);
  HRESULT (*f_get_dbstatus)(In_zanv_dll* This, VARIANT_BOOL* result);
  HRESULT (*f_connect)(In_zanv_dll* This, BSTR as_inifilename, BSTR as_sectionname,
                       BSTR as_yybh, BSTR as_czy, SHORT* result);
  HRESULT (*f_check_dbstatus)(In_zanv_dll* This, VARIANT_BOOL* result);
  HRESULT (*f_db_reconnect)(In_zanv_dll* This, VARIANT_BOOL* result);
  HRESULT (*init)(In_zanv_dll* This, SHORT* result);
  HRESULT (*dispose)(In_zanv_dll* This, SHORT* result);
  HRESULT (*is_execute)(In_zanv_dll* This, BSTR* as_in, BSTR* as_out, LONG* result);
  HRESULT (*get_sqldata)(In_zanv_dll* This, BSTR* as_in, BSTR* as_out, SHORT* result);
  HRESULT (*get_data)(In_zanv_dll* This, BSTR as_in, BSTR* as_out, SHORT* result);
  HRESULT (*f_checkgrzh)(In_zanv_dll* This, BSTR* as_in, BSTR* as_out, SHORT* result);
  HRESULT (*f_fyyjs)(In_zanv_dll* This, BSTR* as_in, BSTR* as_out, SHORT* result);
  HRESULT (*of_checkfphm)(In_zanv_dll* This, BSTR as_yybh, BSTR as_fphm, VARIANT_BOOL* result);
  HRESULT (*of_checkjbbm)(In_zanv_dll* This, BSTR as_jbbm, SHORT* result);
  HRESULT (*f_fyjs)(In_zanv_dll* This, BSTR* as_in, BSTR* as_out, SHORT* result);
  HRESULT (*f_resavefybx)(In_zanv_dll* This, BSTR* as_in, BSTR* as_out, SHORT* result);
  HRESULT (*f_zydj)(In_zanv_dll* This, BSTR* as_in, BSTR* as_out, SHORT* result);
  HRESULT (*f_uploadfyxx)(In_zanv_dll* This, BSTR* as_in, BSTR* as_out, SHORT* result);
  HRESULT (*of_error)(In_zanv_dll* This, BSTR* as_out, SHORT* result);
  HRESULT (*computefylj_bybcxm)(In_zanv_dll* This, LONG ai_bxid, SHORT ai_fycslx, double adc_ljfy,
                                double* adc_sjbcje, double* result);
  HRESULT (*getdata_ick_update)(In_zanv_dll* This, BSTR as_in, BSTR* as_out, SHORT* result);
  HRESULT (*f_getjbcode_drgs)(In_zanv_dll* This, BSTR* as_in, BSTR* as_out, SHORT* result);
  HRESULT (*f_fyyjs_drgs)(In_zanv_dll* This, BSTR* as_in, BSTR* as_out, SHORT* result);
  HRESULT (*f_fyjs_drgs)(In_zanv_dll* This, BSTR* as_in, BSTR* as_out, SHORT* result);
  HRESULT (*f_resavefybx_drgs)(In_zanv_dll* This, BSTR* as_in, BSTR* as_out, SHORT* result);
  HRESULT (*of_checkjbbm_drgs)(In_zanv_dll* This, BSTR as_jbbm, SHORT* result);
  HRESULT (*get_mzbxbl)(In_zanv_dll* This, SHORT ai_nd, SHORT ai_zhlx, BSTR as_jglb,
                        double* result);
  HRESULT (*of_checkickh)(In_zanv_dll* This, BSTR as_ickh, LONG al_zhnd, BSTR* as_out,
                          BSTR* as_jtbh, BSTR* as_grbh, SHORT* al_userictype, SHORT* result);
  HRESULT (*f_gdczdj)(In_zanv_dll* This, BSTR* as_in, BSTR* as_out, SHORT* result);
  HRESULT (*f_canclezydj)(In_zanv_dll* This, BSTR* as_in, BSTR* as_out, SHORT* result);
  HRESULT (*f_getdzmlbyitem)(In_zanv_dll* This, BSTR* as_in, BSTR* as_out, SHORT* result);
  HRESULT (*f_uploaddzml)(In_zanv_dll* This, BSTR* as_in, BSTR* as_out, SHORT* result);
  HRESULT (*f_mrdzmx)(In_zanv_dll* This, BSTR* as_in, BSTR* as_out, SHORT* result);
  HRESULT (*f_disconnect)(In_zanv_dll* This, SHORT* result);
  HRESULT (*of_checkxmmx)(In_zanv_dll* This, BSTR as_djdsh, BSTR as_grbh, SHORT ai_zhnd,
                          BSTR* as_out, SHORT* result);
  HRESULT (*get_result)(In_zanv_dll* This, BSTR as_in, BSTR* as_out, SHORT* result);
} In_zanv_dllVtbl;
struct In_zanv_dll {
  const In_zanv_dllVtbl* lpVtbl;
};

#define ZANQ_IN_ZANV_DLL_ENTRIES 82

/* ---- Identity --------------------------------------------------------- */

#define ZANQ_PROGID "PB80.n_zanv_dll"
#define ZANQ_PROGID_VERSIONED "PB80.n_zanv_dll.1.0"

/* {4E74E9E2-17F6-4C02-A475-A5C837B4D6CC} */
static const CLSID CLSID_n_zanv_dll = {
    0x4E74E9E2, 0x17F6, 0x4C02, {0xA4, 0x75, 0xA5, 0xC8, 0x37, 0xB4, 0xD6, 0xCC}};
/* {4AEE8A11-3BEC-48A9-9151-B6CA1EEF5BCC} */
static const IID IID_In_zanv_dll = {
    0x4AEE8A11, 0x3BEC, 0x48A9, {0x91, 0x51, 0xB6, 0xCA, 0x1E, 0xEF, 0x5B, 0xCC}};
/* {A316E53B-E848-4588-B8BA-A7978395AB75} */
static const GUID LIBID_zanq_dll = {
    0xA316E53B, 0xE848, 0x4588, {0xB8, 0xBA, 0xA7, 0x97, 0x83, 0x95, 0xAB, 0x75}};
/* {6ECFE6D6-3A48-4298-8172-B44F08C78A96} */
static const GUID APPID_zanq_dll = {
    0x6ECFE6D6, 0x3A48, 0x4298, {0x81, 0x72, 0xB4, 0x4F, 0x08, 0xC7, 0x8A, 0x96}};
/* {00000000-0000-0000-C000-000000000046} */
static const IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
/* {00000001-0000-0000-C000-000000000046} */
static const IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
/* {00020400-0000-0000-C000-000000000046} */
static const IID IID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
/* {00020401-0000-0000-C000-000000000046} */
static const IID IID_ITypeInfo = {
    0x00020401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
/* {51372AEC-CAE7-11CF-BE81-00AA00A2FA25} */
static const IID IID_IObjectControl = {
    0x51372AEC, 0xCAE7, 0x11CF, {0xBE, 0x81, 0x00, 0xAA, 0x00, 0xA2, 0xFA, 0x25}};
/* {00020420-0000-0000-C000-000000000046}: the automation marshaller */
static const CLSID CLSID_PSDispatch = {
    0x00020420, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

/* ---- Exported functions ----------------------------------------------- */

HRESULT DllRegisterServer(void);
HRESULT DllUnregisterServer(void);
HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT DllCanUnloadNow(void);
BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);
void VariantInit(VARIANTARG* pvarg);
HRESULT VariantClear(VARIANTARG* pvarg);

/* The same, as the pointer types dlsym's results are cast to. */
typedef HRESULT (*PFN_DllRegisterServer)(void);
typedef HRESULT (*PFN_DllUnregisterServer)(void);
typedef HRESULT (*PFN_DllGetClassObject)(REFCLSID rclsid, REFIID riid, void** ppv);
typedef HRESULT (*PFN_DllCanUnloadNow)(void);
typedef BSTR (*PFN_SysAllocString)(const OLECHAR* psz);
typedef BSTR (*PFN_SysAllocStringLen)(const OLECHAR* pch, UINT cch);
typedef void (*PFN_SysFreeString)(BSTR bstr);
typedef UINT (*PFN_SysStringLen)(BSTR bstr);
typedef void (*PFN_VariantInit)(VARIANTARG* pvarg);
typedef HRESULT (*PFN_VariantClear)(VARIANTARG* pvarg);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZANQ_ZANQ_COM_H_ */
