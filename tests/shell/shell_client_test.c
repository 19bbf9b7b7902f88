/*
 * A hospital system's view of libzanq_dll.so, written in C as such a client
 * would be: it loads the library with dlopen, registers it, resolves the
 * ProgID through the registry to the class id and the component file,
 * creates objects through the class factory, and calls them early bound
 * (the interface table) and late bound (IDispatch).
 *
 * Usage: shell_client_test LIBZANQ_DLL ZANQ
 * ZANQ (the zanq command) creates the demo database the requests use. Runs
 * in a temporary folder of its own (the registry, the database, the INI
 * file and the request copies), removed at the end.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "zanq/zanq_com.h"

/* Counts failed checks over the whole run; a failed check is printed and the test goes on, so one
   run shows them all. It has no lock: OtherThreadMain also adds to it, but the main thread is
   waiting in pthread_join during that time. main derives the exit code from it and keeps the work
   folder when it is not 0. */
static int failures = 0;

/* Wrapped in do/while (0) so that it acts as one statement after an if without braces. The
   condition's own text is printed, so a condition that says what it expects makes a readable
   failure. */
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

/* The expression is evaluated once, into hr_, because it is usually a call with side effects. Both
   sides are cast to HRESULT so that a code written as an unsigned constant still compares equal. */
#define CHECK_HR(expr, expected)                                                                 \
  do {                                                                                           \
    HRESULT hr_ = (expr);                                                                        \
    if (hr_ != (HRESULT)(expected)) {                                                            \
      fprintf(stderr, "%s:%d: %s returned 0x%08X, expected 0x%08X\n", __FILE__, __LINE__, #expr, \
              (unsigned)hr_, (unsigned)(expected));                                              \
      ++failures;                                                                                \
    }                                                                                            \
  } while (0)

/* ---- The library's helpers --------------------------------------------- */

static PFN_SysAllocStringLen pSysAllocStringLen;
/* These pointers are null until main fills them with LOAD from the library it found through the
   registry. U, A, SameBstr and Create call through them, so none of these may run before that
   point. Texts are allocated and freed by the library's own functions, never by malloc and free. */
static PFN_SysFreeString pSysFreeString;
static PFN_SysStringLen pSysStringLen;
static PFN_VariantInit pVariantInit;
static PFN_VariantClear pVariantClear;
static PFN_DllGetClassObject pDllGetClassObject;
static PFN_DllCanUnloadNow pDllCanUnloadNow;

/* UTF-8 to a new BSTR. */
static BSTR U(const char* utf8) {
  /* The text must be well-formed UTF-8, since continuation bytes are masked but not checked. The
     caller owns the result and frees it with pSysFreeString, unless a VARIANT holding it is
     cleared instead. */
  OLECHAR buf[4096];
  UINT n = 0;
  const unsigned char* s = (const unsigned char*)utf8;
  /* Room for two units is kept because one character may need a surrogate pair. A text that does
     not fit in the buffer is cut short at a whole character. */
  while (*s != 0 && n + 2 < sizeof buf / sizeof buf[0]) {
    uint32_t cp;
    if (*s < 0x80) {
      cp = *s++;
    } else if ((*s & 0xE0) == 0xC0) {
      /* The lead byte gives the high bits and each continuation byte adds six more. The euro sign
         E2 82 AC takes the three-byte branch: 0x2000 + 0x80 + 0x2C = 0x20AC. */
      cp = (uint32_t)(*s++ & 0x1F) << 6;
      cp |= *s++ & 0x3F;
    } else if ((*s & 0xF0) == 0xE0) {
      cp = (uint32_t)(*s++ & 0x0F) << 12;
      cp |= (uint32_t)(*s++ & 0x3F) << 6;
      cp |= *s++ & 0x3F;
    } else {
      cp = (uint32_t)(*s++ & 0x07) << 18;
      cp |= (uint32_t)(*s++ & 0x3F) << 12;
      cp |= (uint32_t)(*s++ & 0x3F) << 6;
      cp |= *s++ & 0x3F;
    }
    /* Characters above the 16-bit range become a high and a low surrogate. For U+20000 the rest is
       0x10000, so the units are 0xD800 + 0x40 = 0xD840 and 0xDC00 + 0 = 0xDC00. */
    if (cp >= 0x10000) {
      cp -= 0x10000;
      buf[n++] = (OLECHAR)(0xD800 + (cp >> 10));
      buf[n++] = (OLECHAR)(0xDC00 + (cp & 0x3FF));
    } else {
      buf[n++] = (OLECHAR)cp;
    }
  }
  return pSysAllocStringLen(buf, n);
}

/* A BSTR as UTF-8 in a static buffer (one at a time). */
static const char* A(BSTR b) {
  /* The next call overwrites this buffer, so a result has to be used before A is called again and
     two results cannot be compared with each other. A null BSTR gives an empty text, as its length
     is 0. */
  static char out[65536];
  size_t n = 0;
  UINT len = pSysStringLen(b);
  /* Five bytes are kept free: up to four for one character and one for the closing zero. */
  for (UINT i = 0; i < len && n + 5 < sizeof out; ++i) {
    uint32_t cp = b[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < len) {
      /* Joins a surrogate pair and steps over its second unit. For 0xD83D 0xDE00 this is 0x10000 +
         0xF400 + 0x200 = 0x1F600. */
      cp = 0x10000 + ((cp - 0xD800) << 10) + (b[++i] - 0xDC00);
    }
    if (cp < 0x80) {
      out[n++] = (char)cp;
    } else if (cp < 0x800) {
      out[n++] = (char)(0xC0 | (cp >> 6));
      out[n++] = (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out[n++] = (char)(0xE0 | (cp >> 12));
      out[n++] = (char)(0x80 | ((cp >> 6) & 0x3F));
      out[n++] = (char)(0x80 | (cp & 0x3F));
    } else {
      out[n++] = (char)(0xF0 | (cp >> 18));
      out[n++] = (char)(0x80 | ((cp >> 12) & 0x3F));
      out[n++] = (char)(0x80 | ((cp >> 6) & 0x3F));
      out[n++] = (char)(0x80 | (cp & 0x3F));
    }
  }
  out[n] = 0;
  return out;
}

/* Compares lengths first and then the raw units, so a zero inside the text counts as content and
   does not end the comparison. */
static int SameBstr(BSTR a, BSTR b) {
  UINT n = pSysStringLen(a);
  return n == pSysStringLen(b) && memcmp(a, b, n * sizeof(OLECHAR)) == 0;
}

/* ---- The registry file, read as a client reads it ----------------------- */

static char registry_file[4400];

/* Reads value `name` ("" = default) of `key` into out; 0 when absent.
 * Keys and names compare without regard to case. */
static int RegGet(const char* key, const char* name, char* out, size_t cap) {
  FILE* f = fopen(registry_file, "r");
  if (f == NULL) return 0;
  char line[8192];
  int in_key = 0, found = 0;
  while (!found && fgets(line, sizeof line, f) != NULL) {
    line[strcspn(line, "\r\n")] = 0;
    if (line[0] == '[') {
      size_t len = strlen(line);
      /* The lengths must match as well as the letters; otherwise a key would also match the
         headers of its subkeys, as CLSID\X would match CLSID\X\ProgID. The test on len comes first
         because len - 2 is unsigned. Each header sets in_key anew, so the next key ends the
         section. */
      in_key = len >= 2 && line[len - 1] == ']' && len - 2 == strlen(key) &&
               strncasecmp(line + 1, key, len - 2) == 0;
      continue;
    }
    /* Lines before the wanted key, or under another one, are passed over. A key that exists
       without the wanted value therefore also ends with 0, and out is left as it was. */
    if (!in_key) continue;
    /* @="data" or "name"="data" */
    char value_name[512] = "";
    const char* p = line;
    if (*p == '@') {
      ++p;
    } else if (*p == '"') {
      size_t k = 0;
      for (++p; *p != 0 && *p != '"' && k + 1 < sizeof value_name; ++p) {
        /* A backslash makes the next character part of the name, so an escaped quote does not end
           it. */
        if (*p == '\\') ++p;
        value_name[k++] = *p;
      }
      value_name[k] = 0;
      ++p;
    } else {
      continue;
    }
    /* Here p stands just after the name: in "ThreadingModel"="Apartment" it points at the equals
       sign. The default value @ leaves value_name empty and so matches name "". Data that does not
       begin with a quote is skipped. */
    if (strcasecmp(value_name, name) != 0 || p[0] != '=' || p[1] != '"') continue;
    size_t k = 0;
    /* The data runs up to the first quote that is not escaped. A doubled backslash in a stored
       path comes out as one, and \n, \t and \r become control characters. Data longer than the
       buffer is cut to cap - 1 characters and still counts as found. */
    for (p += 2; *p != 0 && *p != '"' && k + 1 < cap; ++p) {
      if (*p == '\\') {
        ++p;
        out[k++] = *p == 'n' ? '\n' : *p == 't' ? '\t' : *p == 'r' ? '\r' : *p;
      } else {
        out[k++] = *p;
      }
    }
    out[k] = 0;
    found = 1;
  }
  fclose(f);
  return found;
}

/* Looks for the key's own header and needs no value under it. The equal length keeps a subkey from
   standing in for its parent, and a registry file that cannot be opened answers 0. */
static int RegHasKey(const char* key) {
  FILE* f = fopen(registry_file, "r");
  if (f == NULL) return 0;
  char line[8192];
  int found = 0;
  while (!found && fgets(line, sizeof line, f) != NULL) {
    line[strcspn(line, "\r\n")] = 0;
    size_t len = strlen(line);
    found = line[0] == '[' && len - 2 == strlen(key) && strncasecmp(line + 1, key, len - 2) == 0;
  }
  fclose(f);
  return found;
}

/* Reads into unsigned variables first because %x needs that type, then narrows them into the
   fields. The fourth group supplies the first two bytes of Data4 and the last group the other six:
   A475-A5C837B4D6CC becomes A4 75 A5 C8 37 B4 D6 CC. Fewer than eleven numbers means failure, and
   g is then untouched. */
static int ParseGuid(const char* text, GUID* g) {
  unsigned d1, d2, d3, b[8];
  if (sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2],
             &b[3], &b[4], &b[5], &b[6], &b[7]) != 11) {
    return 0;
  }
  g->Data1 = d1;
  g->Data2 = (uint16_t)d2;
  g->Data3 = (uint16_t)d3;
  for (int i = 0; i < 8; ++i) g->Data4[i] = (uint8_t)b[i];
  return 1;
}

/* The ids as the registry spells them, kept as literals so that they can be joined into key names.
   main also checks that the class id read from the registry equals the binary CLSID_n_zanv_dll. */
#define CLSID_TEXT "{4E74E9E2-17F6-4C02-A475-A5C837B4D6CC}"
#define LIBID_TEXT "{A316E53B-E848-4588-B8BA-A7978395AB75}"
#define APPID_TEXT "{6ECFE6D6-3A48-4298-8172-B44F08C78A96}"
#define IID_TEXT "{4AEE8A11-3BEC-48A9-9151-B6CA1EEF5BCC}"
#define PS_TEXT "{00020420-0000-0000-C000-000000000046}"

/* Every row registration writes, and what it holds. */
static void CheckRegistrationRows(const char* module_path, const char* help_dir) {
  /* An empty name stands for a key's default value. The two paths are known only at run time,
     which is why the table is built on each call. */
  struct {
    const char* key;
    const char* name;
    const char* data;
  } rows[] = {
      {"CLSID\\" CLSID_TEXT, "", "PB80.n_zanv_dll.1.0"},
      {"CLSID\\" CLSID_TEXT "\\InProcServer32", "", module_path},
      {"CLSID\\" CLSID_TEXT "\\InProcServer32", "ThreadingModel", "Apartment"},
      {"CLSID\\" CLSID_TEXT, "AppID", APPID_TEXT},
      {"CLSID\\" CLSID_TEXT, "ServiceClass", "n_qelm_dll"},
      {"CLSID\\" CLSID_TEXT "\\ProgID", "", "PB80.n_zanv_dll.1.0"},
      {"CLSID\\" CLSID_TEXT "\\VersionIndependentProgID", "", "PB80.n_zanv_dll"},
      {"CLSID\\" CLSID_TEXT "\\Programmable", "", " "},
      {"CLSID\\" CLSID_TEXT "\\TypeLib", "", LIBID_TEXT},
      {"PB80.n_zanv_dll.1.0", "", "n_qelm_dll"},
      {"PB80.n_zanv_dll.1.0\\CLSID", "", CLSID_TEXT},
      {"PB80.n_zanv_dll", "", "n_qelm_dll"},
      {"PB80.n_zanv_dll\\CLSID", "", CLSID_TEXT},
      {"PB80.n_zanv_dll\\CurVer", "", "PB80.n_zanv_dll.1.0"},
      {"TypeLib\\" LIBID_TEXT, "", ""},
      {"TypeLib\\" LIBID_TEXT "\\1.0", "", "Generated typelib for: zanq_dll.dll"},
      {"TypeLib\\" LIBID_TEXT "\\1.0\\FLAGS", "", "0"},
      {"TypeLib\\" LIBID_TEXT "\\1.0\\HELPDIR", "", help_dir},
      /* written as WIN32, found as any case */
      {"TypeLib\\" LIBID_TEXT "\\1.0\\0\\win32", "", module_path},
      {"AppID\\" APPID_TEXT, "", "Component Server: zanq_dll.dll"},
      {"Interface\\" IID_TEXT, "", "In_zanv_dll"},
      {"Interface\\" IID_TEXT "\\ProxyStubClsid", "", PS_TEXT},
      {"Interface\\" IID_TEXT "\\ProxyStubClsid32", "", PS_TEXT},
      {"Interface\\" IID_TEXT "\\TypeLib", "", LIBID_TEXT},
      {"Interface\\" IID_TEXT "\\TypeLib", "Version", "1.0"},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    char data[4096];
    int found = RegGet(rows[i].key, rows[i].name, data, sizeof data);
    /* Presence and content are tested separately, because the row for the type library itself
       holds an empty text: an absent row must not pass for that one. Each wrong row is reported by
       its number and the rest are still checked. */
    if (!found || strcmp(data, rows[i].data) != 0) {
      fprintf(stderr, "registration row %zu: [%s] \"%s\" is %s%s%s, expected \"%s\"\n", i + 1,
              rows[i].key, rows[i].name, found ? "\"" : "missing", found ? data : "",
              found ? "\"" : "", rows[i].data);
      ++failures;
    }
  }
}

/* ---- Objects ---------------------------------------------------------- */

static GUID resolved_clsid;

/* Returns an object with one reference, which the caller must release, or null after counting the
   failure. The factory is released at once, as the object lives on without it. The object belongs
   to the thread that calls Create, which TestThreads relies on. */
static In_zanv_dll* Create(void) {
  IClassFactory* factory = NULL;
  CHECK_HR(pDllGetClassObject(&resolved_clsid, &IID_IClassFactory, (void**)&factory), S_OK);
  if (factory == NULL) return NULL;
  In_zanv_dll* obj = NULL;
  CHECK_HR(factory->lpVtbl->CreateInstance(factory, NULL, &IID_In_zanv_dll, (void**)&obj), S_OK);
  factory->lpVtbl->Release(factory);
  return obj;
}

/* Has to run while no object exists in the module, because it expects DllCanUnloadNow to answer
   S_OK between its steps. main therefore calls it before creating the shared object. */
static void TestFactoryAndIdentity(void) {
  static const GUID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  /* Starts as a non-null value, so that the null seen after the refusal can only have been written
     by the call. The same is done before other refused calls below. */
  void* p = (void*)1;
  CHECK_HR(pDllGetClassObject(&other, &IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  CHECK(p == NULL);
  CHECK_HR(pDllGetClassObject(&resolved_clsid, &IID_IDispatch, &p), E_NOINTERFACE);

  /* This reference is held until the end of the function, while DllCanUnloadNow is still expected
     to answer S_OK. A held factory does not count as a reason to keep the module; objects and
     server locks do. */
  IClassFactory* factory = NULL;
  CHECK_HR(pDllGetClassObject(&resolved_clsid, &IID_IClassFactory, (void**)&factory), S_OK);
  IClassFactory* again = NULL;
  CHECK_HR(pDllGetClassObject(&resolved_clsid, &IID_IUnknown, (void**)&again), S_OK);
  CHECK(again == factory); /* one cached factory */
  again->lpVtbl->Release(again);
  p = (void*)1;
  CHECK_HR(factory->lpVtbl->QueryInterface(factory, &IID_IDispatch, &p), E_NOINTERFACE);
  CHECK(p == NULL);

  /* Stands in for an outer object and has no function table, so the factory must refuse it without
     calling anything through it. */
  IUnknown outer_dummy = {NULL};
  CHECK_HR(factory->lpVtbl->CreateInstance(factory, &outer_dummy, &IID_IUnknown, &p),
           CLASS_E_NOAGGREGATION);
  CHECK_HR(factory->lpVtbl->CreateInstance(factory, NULL, &IID_IClassFactory, &p), E_NOINTERFACE);
  CHECK(p == NULL);
  /* the refused object is gone again */
  CHECK_HR(pDllCanUnloadNow(), S_OK);

  In_zanv_dll* obj = NULL;
  CHECK_HR(factory->lpVtbl->CreateInstance(factory, NULL, &IID_In_zanv_dll, (void**)&obj), S_OK);
  CHECK_HR(pDllCanUnloadNow(), S_FALSE);
  IUnknown* unk = NULL;
  IDispatch* disp = NULL;
  CHECK_HR(obj->lpVtbl->QueryInterface(obj, &IID_IUnknown, (void**)&unk), S_OK);
  CHECK_HR(obj->lpVtbl->QueryInterface(obj, &IID_IDispatch, (void**)&disp), S_OK);
  /* COM requires the same IUnknown pointer each time an object is asked for it. The IDispatch
     pointer must be equal too, as the early bound table begins with the IDispatch methods and both
     are one interface. */
  CHECK((void*)unk == (void*)obj && (void*)disp == (void*)obj);
  unk->lpVtbl->Release(unk);
  disp->lpVtbl->Release(disp);
  p = (void*)1;
  CHECK_HR(obj->lpVtbl->QueryInterface(obj, &IID_IClassFactory, &p), E_NOINTERFACE);
  CHECK(p == NULL);

  /* This interface comes as a companion with its own pointer, so the identity check below goes
     through IUnknown instead of comparing control with obj. */
  IObjectControl* control = NULL;
  CHECK_HR(obj->lpVtbl->QueryInterface(obj, &IID_IObjectControl, (void**)&control), S_OK);
  if (control != NULL) {
    CHECK_HR(control->lpVtbl->Activate(control), S_OK);
    CHECK(control->lpVtbl->CanBePooled(control) == 0);
    control->lpVtbl->Deactivate(control);
    /* the companion answers for the same object */
    IUnknown* via_control = NULL;
    CHECK_HR(control->lpVtbl->QueryInterface(control, &IID_IUnknown, (void**)&via_control), S_OK);
    CHECK((void*)via_control == (void*)obj);
    if (via_control != NULL) via_control->lpVtbl->Release(via_control);
    control->lpVtbl->Release(control);
  }
  /* The references taken by QueryInterface above have been given back, so this one must be the
     last. A non-zero answer would mean that one of them is still counted. */
  CHECK(obj->lpVtbl->Release(obj) == 0);
  CHECK_HR(pDllCanUnloadNow(), S_OK);

  /* A server lock keeps the module without any object. */
  CHECK_HR(factory->lpVtbl->LockServer(factory, 1), S_OK);
  CHECK_HR(pDllCanUnloadNow(), S_FALSE);
  CHECK_HR(factory->lpVtbl->LockServer(factory, 0), S_OK);
  CHECK_HR(pDllCanUnloadNow(), S_OK);
  /* an unlock without a lock is refused, not counted below zero */
  CHECK(factory->lpVtbl->LockServer(factory, 0) < 0);
  /* Had the refused unlock been counted as -1, the next lock would bring the count only to 0 and
     would not hold the module. */
  CHECK_HR(pDllCanUnloadNow(), S_OK);
  factory->lpVtbl->Release(factory);
}

/* Needs an object nobody has written to, as the first checks are about starting values such as
   2006 for il_zxnd. It must be the first test run on the shared object, and it leaves changed
   values behind. */
static void TestProperties(In_zanv_dll* obj) {
  LONG zxnd = 0;
  CHECK_HR(obj->lpVtbl->get_il_zxnd(obj, &zxnd), S_OK);
  CHECK(zxnd == 2006);
  /* The variables start with a value other than the expected one, so a getter that succeeds
     without writing anything is noticed. */
  SHORT year = -1;
  CHECK_HR(obj->lpVtbl->get_ii_year(obj, &year), S_OK);
  CHECK(year == 0);
  VARIANT_BOOL canwork = VARIANT_TRUE;
  CHECK_HR(obj->lpVtbl->get_ib_canwork(obj, &canwork), S_OK);
  CHECK(canwork == VARIANT_FALSE);
  BSTR out = NULL;
  CHECK_HR(obj->lpVtbl->get_is_out(obj, &out), S_OK);
  CHECK(pSysStringLen(out) == 0);
  pSysFreeString(out);

  /* Chinese text, a character outside GBK (U+20000) and an emoji survive. */
  BSTR text = U("医保 \xF0\xA0\x80\x80 \xE2\x82\xAC \xF0\x9F\x98\x80 한");
  /* The text is passed by value, so the caller keeps it and frees it after the comparison. What
     the getter hands back is a separate text that the caller must free as well. */
  CHECK_HR(obj->lpVtbl->put_is_icd10(obj, text), S_OK);
  BSTR back = NULL;
  CHECK_HR(obj->lpVtbl->get_is_icd10(obj, &back), S_OK);
  CHECK(SameBstr(text, back));
  CHECK(back != text); /* a new allocation */
  pSysFreeString(back);
  pSysFreeString(text);

  /* A null text is an empty one. */
  CHECK_HR(obj->lpVtbl->put_is_dwmc(obj, NULL), S_OK);
  CHECK_HR(obj->lpVtbl->get_is_dwmc(obj, &back), S_OK);
  CHECK(back != NULL && pSysStringLen(back) == 0);
  pSysFreeString(back);

  /* An unpaired surrogate cannot be carried: refused, the value stays. */
  OLECHAR lone[] = {'a', 0xD800, 'b'};
  BSTR bad = pSysAllocStringLen(lone, 3);
  CHECK_HR(obj->lpVtbl->put_is_yybh(obj, bad), ZANQ_E_PUT_CONVERT);
  pSysFreeString(bad);

  VARIANT_BOOL flag = VARIANT_FALSE;
  CHECK_HR(obj->lpVtbl->put_ib_logon(obj, VARIANT_TRUE), S_OK);
  CHECK_HR(obj->lpVtbl->get_ib_logon(obj, &flag), S_OK);
  CHECK(flag == VARIANT_TRUE);
  /* any non-zero value is true, and reads back as VARIANT_TRUE */
  CHECK_HR(obj->lpVtbl->put_ib_logon(obj, 5), S_OK);
  CHECK_HR(obj->lpVtbl->get_ib_logon(obj, &flag), S_OK);
  CHECK(flag == VARIANT_TRUE);
  CHECK_HR(obj->lpVtbl->put_ib_logon(obj, VARIANT_FALSE), S_OK);
  CHECK_HR(obj->lpVtbl->get_ib_logon(obj, &flag), S_OK);
  CHECK(flag == VARIANT_FALSE);

  CHECK_HR(obj->lpVtbl->put_il_zxnd(obj, 2025), S_OK);
  CHECK_HR(obj->lpVtbl->get_il_zxnd(obj, &zxnd), S_OK);
  CHECK(zxnd == 2025);
  CHECK_HR(obj->lpVtbl->get_il_zxnd(obj, NULL), E_POINTER);
}

/* Two results are checked for each call: the HRESULT says that the call went through, and the
   returned value carries the service's own code. The test needs a thread without a connection.
   Since objects of one thread share it, a connected object still alive here would change the
   answers. */
static void TestGate(In_zanv_dll* obj) {
  /* Not connected: the gated methods answer -8 and the call succeeds. */
  SHORT r = 0;
  CHECK_HR(obj->lpVtbl->f_writelog(obj, 1, &r), S_OK);
  CHECK(r == -8);
  /* Reset, so that the -8 of the call before cannot pass for this one's answer. */
  r = 0;
  CHECK_HR(obj->lpVtbl->f_disconnect(obj, &r), S_OK);
  CHECK(r == -8);
  double amount = 0;
  CHECK_HR(obj->lpVtbl->f_getshje(obj, 1, &amount), S_OK);
  CHECK(amount == -8.0);
  LONG jzxh = 0;
  CHECK_HR(obj->lpVtbl->f_getjzxh(obj, 1, 1, &jzxh), S_OK);
  CHECK(jzxh == -8);
  /* the one text-valued gated query answers the text "-8" */
  BSTR data = U("王");
  BSTR text = NULL;
  CHECK_HR(obj->lpVtbl->f_getmhcx(obj, 1, data, &text), S_OK);
  CHECK(strcmp(A(text), "-8") == 0);
  pSysFreeString(text);
  pSysFreeString(data);
  /* These three are not gated: init answers 0 without a connection, and commit and rollback return
     no value beside the HRESULT. */
  CHECK_HR(obj->lpVtbl->init(obj, &r), S_OK);
  CHECK(r == 0);
  CHECK_HR(obj->lpVtbl->f_commit(obj), S_OK);
  CHECK_HR(obj->lpVtbl->f_rollback(obj), S_OK);
}

/* The answer text quotes the djid of the request, 999, so the two macros must be changed together.
   The operator name is written as UTF-8 bytes, which U turns into two characters. The early and
   the late bound test both send this request. */
#define REQUEST                                                                    \
  "<Command serviceId=\"GetResult_Zan\" cmdType=\"Request\"><ExtendHeader/><Body>" \
  "<xmldata djid=\"999\" yybh=\"1\" operator=\"\xE6\xB5\x8B\xE8\xAF\x95\"/></Body></Command>"
#define ANSWER_TEXT "没有找到流水号：999相关的结算记录"

static void TestIsExecuteEarlyBound(In_zanv_dll* obj) {
  BSTR in = U(REQUEST);
  /* A second copy is needed because the call may free the text behind in and put a new one there;
     the old pointer could not be read afterwards. */
  BSTR in_copy = U(REQUEST);
  BSTR out = U("");
  LONG result = -1;
  CHECK_HR(obj->lpVtbl->is_execute(obj, &in, &out, &result), S_OK);
  CHECK(result == 0);
  CHECK(strstr(A(out), ANSWER_TEXT) != NULL);
  CHECK(strstr(A(out), "<Command") != NULL);
  CHECK(SameBstr(in, in_copy)); /* unchanged content, in a new allocation */
  pSysFreeString(in);
  pSysFreeString(in_copy);
  pSysFreeString(out);

  /* The same service, called directly: by-value request, answer by reference. */
  BSTR body = U("<Command><Body><xmldata djid=\"7\" yybh=\"1\" operator=\"x\"/></Body></Command>");
  out = NULL; /* a null by-reference text is an empty one */
  SHORT r = 0;
  CHECK_HR(obj->lpVtbl->get_result(obj, body, &out, &r), S_OK);
  /* get_result answers 1 for the kind of outcome for which is_execute answers 0, so their codes
     cannot be compared with each other. */
  CHECK(r == 1);
  CHECK(strstr(A(out), "没有找到流水号：7相关的结算记录") != NULL);
  pSysFreeString(body);
  pSysFreeString(out);
}

static void TestByReference(In_zanv_dll* obj) {
  /* of_checkickh writes back three texts and an I2; the previous texts
   * are freed by the callee (the leak check of the sanitizer build would
   * catch it otherwise). */
  BSTR ickh = U("NO-SUCH-CARD");
  BSTR out = U("previous out");
  BSTR jtbh = U("previous family");
  BSTR grbh = U("previous person");
  SHORT usertype = 77;
  SHORT r = 0;
  CHECK_HR(obj->lpVtbl->of_checkickh(obj, ickh, 2025, &out, &jtbh, &grbh, &usertype, &r), S_OK);
  CHECK(r == -2);
  CHECK(strcmp(A(out), "previous out") != 0 && pSysStringLen(out) > 0);
  /* The card text went in by value and is still the caller's. The other three pointers are now
     whatever the call stored there, and these are what has to be freed. */
  pSysFreeString(ickh);
  pSysFreeString(out);
  pSysFreeString(jtbh);
  pSysFreeString(grbh);

  /* A by-reference R8: the service's final amount comes back (a failed
   * read, as here without a connection, leaves 0 in it and answers -1). */
  double sjbcje = 123.5, above = 0;
  CHECK_HR(obj->lpVtbl->computefylj_bybcxm(obj, 1, 1, 10.0, &sjbcje, &above), S_OK);
  CHECK(sjbcje == 0.0 && above == -1.0);
  /* an amount that is no number does not reach the service */
  sjbcje = 123.5;
  CHECK_HR(obj->lpVtbl->computefylj_bybcxm(obj, 1, 1, NAN, &sjbcje, &above),
           ZANQ_E_ARG_CONVERT);
  /* The amount was set again because the call before had made it 0. Finding 123.5 here shows that
     the refusal comes before anything is written back. */
  CHECK(sjbcje == 123.5);

  /* of_error turns the text in as_out into the error answer. */
  out = U("一个错误");
  CHECK_HR(obj->lpVtbl->of_error(obj, &out, &r), S_OK);
  CHECK(r == 1);
  CHECK(strstr(A(out), "code=\"-1\"") != NULL && strstr(A(out), "一个错误") != NULL);
  pSysFreeString(out);
}

/* Does what a scripting client does: asks for the id of the name, then invokes it. A name that is
   not found returns the lookup's error, with result and arg_err untouched. The arguments in params
   must already be in reverse order. */
static HRESULT CallByName(In_zanv_dll* obj, const char* name, WORD flags, DISPPARAMS* params,
                          VARIANT* result, UINT* arg_err) {
  BSTR bname = U(name);
  DISPID id = 0;
  HRESULT hr = obj->lpVtbl->GetIDsOfNames(obj, NULL, &bname, 1, 0, &id);
  pSysFreeString(bname);
  if (hr != S_OK) return hr;
  return obj->lpVtbl->Invoke(obj, id, NULL, 0, flags, params, result, NULL, arg_err);
}

static void TestLateBound(In_zanv_dll* obj) {
  UINT count = 0;
  CHECK_HR(obj->lpVtbl->GetTypeInfoCount(obj, &count), S_OK);
  CHECK(count == 1);
  ITypeInfo* info = (ITypeInfo*)1;
  CHECK_HR(obj->lpVtbl->GetTypeInfo(obj, 1, 0, &info), DISP_E_BADINDEX);
  CHECK_HR(obj->lpVtbl->GetTypeInfo(obj, 0, 0, &info), S_OK);
  /* Both the starting value 1 and null are ruled out, so that a failed GetTypeInfo is counted
     without a call through a pointer that is no object. */
  if (info != NULL && info != (ITypeInfo*)1) {
    BSTR name = U("f_connect");
    DISPID id = 0;
    CHECK_HR(info->lpVtbl->GetIDsOfNames(info, &name, 1, &id), S_OK);
    /* The number is part of the contract, as clients built against the type library carry it
       instead of looking it up. The member id 32 below is fixed for the same reason. */
    CHECK(id == 27);
    pSysFreeString(name);
    info->lpVtbl->Release(info);
  }

  /* Names without regard to case; parameter names after the member. */
  BSTR names[3] = {U("IS_EXECUTE"), U("as_out"), U("nonesuch")};
  DISPID ids[3] = {0, 0, 0};
  CHECK_HR(obj->lpVtbl->GetIDsOfNames(obj, NULL, names, 2, 0, ids), S_OK);
  /* The first id is that of the member. Those after it are parameter positions counted from 0, so
     as_in would be 0 and as_out is 1. */
  CHECK(ids[0] == 32 && ids[1] == 1);
  CHECK_HR(obj->lpVtbl->GetIDsOfNames(obj, NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
  /* One unknown name fails the whole call, but its own slot is still marked. */
  CHECK(ids[2] == DISPID_UNKNOWN);
  CHECK_HR(obj->lpVtbl->GetIDsOfNames(obj, NULL, &names[2], 1, 0, ids), DISP_E_UNKNOWNNAME);
  for (int i = 0; i < 3; ++i) pSysFreeString(names[i]);

  /* is_execute late bound: arguments in reverse order, both by reference. */
  BSTR in = U(REQUEST);
  BSTR out = U("");
  VARIANT args[2];
  pVariantInit(&args[0]);
  pVariantInit(&args[1]);
  args[1].vt = VT_BYREF | VT_BSTR; /* as_in, the first */
  args[1].u.pbstrVal = &in;
  args[0].vt = VT_BYREF | VT_BSTR; /* as_out, the second */
  args[0].u.pbstrVal = &out;
  DISPPARAMS params = {args, NULL, 2, 0};
  VARIANT result;
  pVariantInit(&result);
  CHECK_HR(CallByName(obj, "is_execute", DISPATCH_METHOD, &params, &result, NULL), S_OK);
  CHECK(result.vt == VT_I4 && result.u.lVal == 0);
  CHECK(strstr(A(out), ANSWER_TEXT) != NULL);
  /* The VARIANTs only point at in and out and do not own them. The texts are freed here through
     the variables, which hold whatever the call left in them. */
  pSysFreeString(in);
  pSysFreeString(out);
  pVariantClear(&result);

  /* A property put takes its value as the named argument. */
  VARIANT value;
  pVariantInit(&value);
  value.vt = VT_I4;
  value.u.lVal = 2031;
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS put_params = {&value, &put, 1, 1};
  CHECK_HR(CallByName(obj, "ii_year", DISPATCH_PROPERTYPUT, &put_params, NULL, NULL), S_OK);
  /* params still carries the two arguments of is_execute, while reading this property takes none. */
  CHECK_HR(CallByName(obj, "ii_year", DISPATCH_PROPERTYGET, &params /* unused */, &result, NULL),
           DISP_E_BADPARAMCOUNT);
  DISPPARAMS no_args = {NULL, NULL, 0, 0};
  CHECK_HR(CallByName(obj, "ii_year", DISPATCH_PROPERTYGET, &no_args, &result, NULL), S_OK);
  /* The value went in as an I4 and comes back as the property's own type, I2. */
  CHECK(result.vt == VT_I2 && result.u.iVal == 2031);
  /* a value wider than I2 is refused, never wrapped */
  value.u.lVal = 70000;
  UINT arg_err = 99;
  CHECK_HR(CallByName(obj, "ii_year", DISPATCH_PROPERTYPUT, &put_params, NULL, &arg_err),
           DISP_E_OVERFLOW);
  /* The index counts in the reversed array, so 0 is its first element and the last argument of the
     call. The 99 put there before shows whether the call wrote it. */
  CHECK(arg_err == 0);
  /* A wrapped store would read back as 70000 - 65536 = 4464. The earlier 2031 shows that the
     refused put changed nothing. */
  CHECK_HR(CallByName(obj, "ii_year", DISPATCH_PROPERTYGET, &no_args, &result, NULL), S_OK);
  CHECK(result.vt == VT_I2 && result.u.iVal == 2031);
  /* without the named argument it is no put */
  DISPPARAMS unnamed = {&value, NULL, 1, 0};
  CHECK_HR(CallByName(obj, "ii_year", DISPATCH_PROPERTYPUT, &unnamed, NULL, NULL),
           DISP_E_PARAMNOTFOUND);

  /* Coercion: a text that spells a number is one; another is a mismatch. */
  VARIANT bxid;
  pVariantInit(&bxid);
  bxid.vt = VT_BSTR;
  bxid.u.bstrVal = U(" 12 ");
  DISPPARAMS one = {&bxid, NULL, 1, 0};
  CHECK_HR(CallByName(obj, "f_writelog", DISPATCH_METHOD, &one, &result, NULL), S_OK);
  /* The -8 is the gate's answer without a connection. It shows that the text, spaces included, was
     converted and that the call reached the method. */
  CHECK(result.vt == VT_I2 && result.u.iVal == -8);
  /* Frees the text the VARIANT owns and leaves it empty, which is why vt is set again before each
     further use. */
  pVariantClear(&bxid);
  bxid.vt = VT_BSTR;
  bxid.u.bstrVal = U("twelve");
  arg_err = 99;
  CHECK_HR(CallByName(obj, "f_writelog", DISPATCH_METHOD, &one, &result, &arg_err),
           DISP_E_TYPEMISMATCH);
  CHECK(arg_err == 0);
  pVariantClear(&bxid);
  bxid.vt = VT_R8;
  bxid.u.dblVal = 3.5;
  /* A fraction is accepted where the word was refused. The whole number it becomes is not checked
     here. */
  CHECK_HR(CallByName(obj, "f_writelog", DISPATCH_METHOD, &one, &result, NULL), S_OK);
  bxid.vt = VT_BOOL;
  bxid.u.boolVal = VARIANT_TRUE;
  CHECK_HR(CallByName(obj, "f_writelog", DISPATCH_METHOD, &one, &result, NULL), S_OK);
  CHECK(result.vt == VT_I2 && result.u.iVal == -8);

  /* Argument counts and unknown members. */
  CHECK_HR(CallByName(obj, "f_writelog", DISPATCH_METHOD, &no_args, &result, NULL),
           DISP_E_BADPARAMCOUNT);
  CHECK_HR(obj->lpVtbl->Invoke(obj, 61, NULL, 0, DISPATCH_METHOD, &no_args, &result, NULL, NULL),
           DISP_E_MEMBERNOTFOUND);
  CHECK_HR(obj->lpVtbl->Invoke(obj, 0, NULL, 0, DISPATCH_METHOD, &no_args, &result, NULL, NULL),
           DISP_E_MEMBERNOTFOUND);

  /* by-reference I2 and texts, late bound, through VARIANTs */
  BSTR ickh = U("NO-SUCH-CARD");
  BSTR o = U("old"), j = U("old"), g = U("old");
  SHORT usertype = 5;
  /* Filled from the back: a6[5] is the first parameter and a6[0] the last, usertype. The array
     only borrows the texts, so they are freed through their own variables and the array is not
     cleared. */
  VARIANT a6[6];
  for (int i = 0; i < 6; ++i) pVariantInit(&a6[i]);
  a6[5].vt = VT_BSTR;
  a6[5].u.bstrVal = ickh;
  a6[4].vt = VT_I2; /* al_zhnd is I4: an I2 is widened */
  a6[4].u.iVal = 2025;
  a6[3].vt = VT_BYREF | VT_BSTR;
  a6[3].u.pbstrVal = &o;
  a6[2].vt = VT_BYREF | VT_BSTR;
  a6[2].u.pbstrVal = &j;
  a6[1].vt = VT_BYREF | VT_BSTR;
  a6[1].u.pbstrVal = &g;
  a6[0].vt = VT_BYREF | VT_I2;
  a6[0].u.piVal = &usertype;
  DISPPARAMS six = {a6, NULL, 6, 0};
  CHECK_HR(CallByName(obj, "of_checkickh", DISPATCH_METHOD, &six, &result, NULL), S_OK);
  CHECK(result.vt == VT_I2 && result.u.iVal == -2);
  CHECK(strcmp(A(o), "old") != 0);
  /* a by-reference argument of another type is refused */
  a6[0].vt = VT_BYREF | VT_I4;
  LONG wide = 0;
  a6[0].u.plVal = &wide;
  arg_err = 99;
  CHECK_HR(CallByName(obj, "of_checkickh", DISPATCH_METHOD, &six, &result, &arg_err),
           DISP_E_TYPEMISMATCH);
  /* Points at a6[0], the argument whose type was just changed from I2 to I4. By value an I2 is
     widened, as al_zhnd shows, but by reference the type has to match exactly. */
  CHECK(arg_err == 0);
  pSysFreeString(ickh);
  pSysFreeString(o);
  pSysFreeString(j);
  pSysFreeString(g);

  /* by-reference R8 through a VARIANT that points at a VARIANT */
  VARIANT amount, a4[4];
  for (int i = 0; i < 4; ++i) pVariantInit(&a4[i]);
  pVariantInit(&amount);
  amount.vt = VT_R8;
  amount.u.dblVal = 77.25;
  a4[3].vt = VT_I4;
  a4[3].u.lVal = 1;
  a4[2].vt = VT_I2;
  a4[2].u.iVal = 1;
  a4[1].vt = VT_BSTR; /* a text that spells the amount */
  a4[1].u.bstrVal = U("10.5");
  a4[0].vt = VT_BYREF | VT_VARIANT;
  a4[0].u.pvarVal = &amount;
  DISPPARAMS four = {a4, NULL, 4, 0};
  CHECK_HR(CallByName(obj, "computefylj_bybcxm", DISPATCH_METHOD, &four, &result, NULL), S_OK);
  /* The same outcome as the early bound call in TestByReference. The 0 must arrive in amount
     itself, through the outer VARIANT, with its type still R8. */
  CHECK(result.vt == VT_R8 && result.u.dblVal == -1.0);
  CHECK(amount.vt == VT_R8 && amount.u.dblVal == 0.0);
  /* This is the one argument that owns memory, the text made by U; the others are numbers or a
     pointer to amount. */
  pVariantClear(&a4[1]);
  pVariantClear(&result);
}

/* ---- Threads ---------------------------------------------------------- */

struct OtherThread {
  In_zanv_dll* first_threads_object;
  In_zanv_dll* to_release;
  HRESULT foreign_call;
  VARIANT_BOOL own_status;
};

static void* OtherThreadMain(void* arg) {
  struct OtherThread* t = arg;
  /* Created here and not passed in, because an object can be called only on the thread that made
     it. */
  In_zanv_dll* mine = Create();
  if (mine != NULL) {
    /* a second thread's object starts unconnected */
    t->own_status = VARIANT_TRUE;
    CHECK_HR(mine->lpVtbl->f_get_dbstatus(mine, &t->own_status), S_OK);
    mine->lpVtbl->Release(mine);
  }
  /* The refusal is kept and judged by the main thread after the join. */
  VARIANT_BOOL ignored;
  t->foreign_call =
      t->first_threads_object->lpVtbl->f_get_dbstatus(t->first_threads_object, &ignored);
  /* releasing another thread's object is allowed */
  t->to_release->lpVtbl->Release(t->to_release);
  return NULL;
}

/* Relies on no other object of this thread being alive, because the last part expects the shared
   connection to end with the last object. main releases its own object before calling this. */
static void TestThreads(void) {
  In_zanv_dll* a = Create();
  In_zanv_dll* b = Create();
  if (a == NULL || b == NULL) return;
  /* The INI name is relative: main wrote the file into the work folder and made that the current
     one. */
  BSTR ini = U("qelm.ini"), section = U("database"), yybh = U("1"), czy = U("tester");
  SHORT r = 0;
  CHECK_HR(a->lpVtbl->f_connect(a, ini, section, yybh, czy, &r), S_OK);
  CHECK(r == 1);
  pSysFreeString(ini);
  pSysFreeString(section);
  pSysFreeString(yybh);
  pSysFreeString(czy);
  /* objects of one thread share its connection */
  VARIANT_BOOL status = VARIANT_FALSE;
  CHECK_HR(b->lpVtbl->f_get_dbstatus(b, &status), S_OK);
  CHECK(status == VARIANT_TRUE);

  /* own_status starts as true, so if the other thread could not create its object the check for
     false fails as well. After this, b belongs to the other thread and must not be used here
     again. */
  struct OtherThread t = {a, b, S_OK, VARIANT_TRUE};
  pthread_t thread;
  CHECK(pthread_create(&thread, NULL, OtherThreadMain, &t) == 0);
  pthread_join(thread, NULL);
  CHECK(t.own_status == VARIANT_FALSE);
  CHECK_HR(t.foreign_call, RPC_E_WRONG_THREAD);

  /* b went on the other thread; a keeps this thread's context */
  status = VARIANT_FALSE;
  CHECK_HR(a->lpVtbl->f_get_dbstatus(a, &status), S_OK);
  CHECK(status == VARIANT_TRUE);
  /* This must be the thread's last object, since b was released by the other thread. The
     connection goes with it, which c then shows. */
  CHECK(a->lpVtbl->Release(a) == 0);

  /* the thread released its last object: the next starts afresh */
  In_zanv_dll* c = Create();
  if (c == NULL) return;
  status = VARIANT_TRUE;
  CHECK_HR(c->lpVtbl->f_get_dbstatus(c, &status), S_OK);
  CHECK(status == VARIANT_FALSE);
  c->lpVtbl->Release(c);
  CHECK_HR(pDllCanUnloadNow(), S_OK);
}

/* ---- Main -------------------------------------------------------------- */

/* dlsym's object pointer into a function pointer, the way POSIX allows. */
#define LOAD(lib, var, name)                        \
  do {                                              \
    void* p_ = dlsym((lib), (name));                \
    if (p_ == NULL) {                               \
      fprintf(stderr, "missing export %s\n", name); \
      return 2;                                     \
    }                                               \
    memcpy(&(var), &p_, sizeof(var));               \
  } while (0)

/* Runs the command through the shell and returns the status of system, where 0 means success. The
   callers put paths in single quotes so that spaces in them do no harm. */
static int Run(const char* command) {
  int rc = system(command);
  if (rc != 0) fprintf(stderr, "command failed (%d): %s\n", rc, command);
  return rc;
}

/* Ends with 0 when every check passed, 1 when a check failed or the registered class could not be
   loaded, and 2 when the setup itself was not possible, a missing export included. */
int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s LIBZANQ_DLL ZANQ\n", argv[0]);
    return 2;
  }
  char lib_path[4096], zanq[4096];
  /* Done before chdir, as relative paths from the command line would no longer lead to the files
     afterwards. */
  if (realpath(argv[1], lib_path) == NULL || realpath(argv[2], zanq) == NULL) {
    fprintf(stderr, "cannot resolve the paths given\n");
    return 2;
  }
  /* A writable array and not a pointer to a literal, because mkdtemp replaces the X characters in
     place. */
  char work[] = "/tmp/zanq-shell-client.XXXXXX";
  if (mkdtemp(work) == NULL || chdir(work) != 0) return 2;
  char registry[4200];
  snprintf(registry, sizeof registry, "%s/registry", work);
  /* Set before the commands are run and the library is loaded, so that both find it in their
     environment. registry_file below must name a file in this same folder, as RegGet and RegHasKey
     read there what the library wrote. */
  setenv("ZANQ_REGISTRY", registry, 1);
  setenv("ZANQ_DIALOG_COUNTDOWN", "0", 1);
  setenv("ZANQ_DIALOG_MAX_RETRIES", "0", 1);
  snprintf(registry_file, sizeof registry_file, "%s/classes_root.reg", registry);

  char command[9000];
  snprintf(command, sizeof command, "'%s' init --db zanq.db --demo >/dev/null", zanq);
  if (Run(command) != 0) return 2;
  snprintf(command, sizeof command, "'%s' ini --db zanq.db --out qelm.ini", zanq);
  if (Run(command) != 0) return 2;

  /* Registration, from the file the installer has. */
  void* installer = dlopen(lib_path, RTLD_NOW | RTLD_LOCAL);
  if (installer == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  PFN_DllRegisterServer reg;
  PFN_DllUnregisterServer unreg;
  LOAD(installer, reg, "DllRegisterServer");
  LOAD(installer, unreg, "DllUnregisterServer");
  /* Nothing but the ten entries is exported. */
  CHECK(dlsym(installer, "_ZN4zanq10n_qelm_dllC1Ev") == NULL);
  CHECK(dlsym(installer, "f_fyyjs") == NULL);

  CHECK_HR(reg(), S_OK);
  /* The expected HELPDIR is the folder of the module: for /opt/x/libzanq_dll.so it is /opt/x.
     realpath made the path absolute, so there is a slash to cut at. */
  char help_dir[4096];
  snprintf(help_dir, sizeof help_dir, "%s", lib_path);
  *strrchr(help_dir, '/') = 0;
  CheckRegistrationRows(lib_path, help_dir);
  /* unregistering twice is harmless, and leaves none of the keys */
  CHECK_HR(unreg(), S_OK);
  CHECK_HR(unreg(), S_OK);
  CHECK(!RegHasKey("CLSID\\" CLSID_TEXT));
  CHECK(!RegHasKey("TypeLib\\" LIBID_TEXT "\\1.0\\0\\WIN32"));
  CHECK(!RegHasKey("PB80.n_zanv_dll"));
  CHECK(!RegHasKey("Interface\\" IID_TEXT));
  /* Registered again because the client part below starts from these rows. */
  CHECK_HR(reg(), S_OK);
  /* The installer's handle is closed so that the client part opens the library by itself, from the
     path the registry gives. */
  dlclose(installer);

  /* A client: ProgID -> CLSID -> InProcServer32, as CoCreateInstance does. */
  char clsid_text[128], server[4096];
  CHECK(RegGet("PB80.n_zanv_dll\\CLSID", "", clsid_text, sizeof clsid_text));
  CHECK(ParseGuid(clsid_text, &resolved_clsid));
  /* The two must agree, because the registry text is what the factory is asked with, while early
     bound clients compile in the constant. */
  CHECK(memcmp(&resolved_clsid, &CLSID_n_zanv_dll, sizeof(GUID)) == 0);
  char versioned[128];
  CHECK(RegGet("PB80.n_zanv_dll.1.0\\CLSID", "", versioned, sizeof versioned));
  CHECK(strcmp(versioned, clsid_text) == 0);
  char key[300];
  snprintf(key, sizeof key, "CLSID\\%s\\InProcServer32", clsid_text);
  if (!RegGet(key, "", server, sizeof server)) {
    fprintf(stderr, "the class has no InProcServer32\n");
    return 1;
  }
  void* lib = dlopen(server, RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "dlopen %s: %s\n", server, dlerror());
    return 1;
  }
  /* LOAD leaves main with 2 when an export is missing, so past these lines the pointers are set. */
  LOAD(lib, pSysAllocStringLen, "SysAllocStringLen");
  LOAD(lib, pSysFreeString, "SysFreeString");
  LOAD(lib, pSysStringLen, "SysStringLen");
  LOAD(lib, pVariantInit, "VariantInit");
  LOAD(lib, pVariantClear, "VariantClear");
  LOAD(lib, pDllGetClassObject, "DllGetClassObject");
  LOAD(lib, pDllCanUnloadNow, "DllCanUnloadNow");

  /* BSTR layout: the byte length before the text, a zero after it. */
  OLECHAR abc[] = {'a', 'b', 'c'};
  BSTR s = pSysAllocStringLen(abc, 3);
  /* Three units of two bytes give the length 6 in the four bytes before the text. The count
     excludes the closing zero. */
  CHECK(((const uint32_t*)s)[-1] == 6 && s[3] == 0 && pSysStringLen(s) == 3);
  pSysFreeString(s);
  CHECK(pSysStringLen(NULL) == 0);
  pSysFreeString(NULL);
  /* These are the sizes of a 64-bit build. VARIANT is 8 bytes of type and padding plus a 16-byte
     union, and DISPPARAMS is two pointers and two 4-byte counts. A client whose structures differ
     would pass arguments the library misreads. */
  CHECK(sizeof(VARIANT) == 24 && sizeof(DISPPARAMS) == 24 && sizeof(EXCEPINFO) == 64);

  TestFactoryAndIdentity();
  /* One object serves the five tests in this order, so the state one leaves is what the next
     finds. TestProperties comes first because it needs the starting values. */
  In_zanv_dll* obj = Create();
  if (obj != NULL) {
    TestProperties(obj);
    TestGate(obj);
    TestIsExecuteEarlyBound(obj);
    TestByReference(obj);
    TestLateBound(obj);
    /* Zero shows that no test kept a reference. The object also has to be gone before TestThreads,
       where it would otherwise keep this thread's connection alive. */
    CHECK(obj->lpVtbl->Release(obj) == 0);
  }
  TestThreads();
  CHECK_HR(pDllCanUnloadNow(), S_OK);

  snprintf(command, sizeof command, "rm -rf '%s'", work);
  /* The folder is removed only after a run without failures; otherwise the registry and database
     stay there to be looked at. */
  if (failures == 0) Run(command);
  if (failures != 0) fprintf(stderr, "%d check(s) failed; files kept in %s\n", failures, work);
  return failures == 0 ? 0 : 1;
}
