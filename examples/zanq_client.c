/*
 * zanq_client.c: the smallest hospital-side client of libzanq_dll.so.
 *
 * It loads the component, creates one service object, sends one command
 * message through is_execute (as the message bus would) and prints the
 * reply. Copy it into your system and replace main's steps with your own.
 *
 * Build:  cc -I<zanq>/include zanq_client.c -ldl -o zanq_client
 * Run:    ./zanq_client /path/to/libzanq_dll.so request.xml
 *         (find the path of a registered component with
 *          `zanq registry lookup PB80.n_zanv_dll`)
 * The working folder must hold the component's qelm.ini (`zanq ini`), as
 * the services open their database from it; request copies go to log/.
 *
 * Texts cross the interface as BSTRs (UTF-16); the helpers below convert
 * from and to UTF-8. Everything the component hands out is freed with its
 * own SysFreeString.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zanq/zanq_com.h"

static PFN_SysAllocStringLen pSysAllocStringLen;
static PFN_SysFreeString pSysFreeString;
static PFN_SysStringLen pSysStringLen;

/* UTF-8 -> a new BSTR (the caller frees it with SysFreeString). */
static BSTR ToBstr(const char* s) {
  size_t n = strlen(s), k = 0;
  OLECHAR* w = malloc((n + 1) * sizeof(OLECHAR));
  for (const unsigned char* p = (const unsigned char*)s; *p;) {
    unsigned long c = *p++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= more == 3 ? 0x07 : more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
    while (more-- > 0 && *p) c = (c << 6) | (*p++ & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      w[k++] = (OLECHAR)(0xD800 + (c >> 10));
      w[k++] = (OLECHAR)(0xDC00 + (c & 0x3FF));
    } else {
      w[k++] = (OLECHAR)c;
    }
  }
  BSTR b = pSysAllocStringLen(w, (UINT)k);
  free(w);
  return b;
}

/* Prints a BSTR as UTF-8. */
static void PrintBstr(BSTR b) {
  UINT n = pSysStringLen(b);
  for (UINT i = 0; i < n; ++i) {
    unsigned long c = b[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n)
      c = 0x10000 + ((c - 0xD800) << 10) + (b[++i] - 0xDC00);
    if (c < 0x80) {
      putchar((int)c);
    } else if (c < 0x800) {
      putchar((int)(0xC0 | (c >> 6)));
      putchar((int)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      putchar((int)(0xE0 | (c >> 12)));
      putchar((int)(0x80 | ((c >> 6) & 0x3F)));
      putchar((int)(0x80 | (c & 0x3F)));
    } else {
      putchar((int)(0xF0 | (c >> 18)));
      putchar((int)(0x80 | ((c >> 12) & 0x3F)));
      putchar((int)(0x80 | ((c >> 6) & 0x3F)));
      putchar((int)(0x80 | (c & 0x3F)));
    }
  }
  putchar('\n');
}

/* dlsym into a function pointer, the way POSIX allows. */
#define LOAD(lib, var, name)                           \
  do {                                                 \
    void* p_ = dlsym((lib), (name));                   \
    if (p_ == NULL) {                                  \
      fprintf(stderr, "%s is not exported\n", (name)); \
      return 1;                                        \
    }                                                  \
    memcpy(&(var), &p_, sizeof(var));                  \
  } while (0)

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s LIBZANQ_DLL REQUEST.xml\n", argv[0]);
    return 2;
  }

  /* 1. Read the command message (UTF-8). */
  FILE* f = fopen(argv[2], "rb");
  if (f == NULL) {
    perror(argv[2]);
    return 1;
  }
  char request[1 << 16];
  size_t len = fread(request, 1, sizeof request - 1, f);
  fclose(f);
  request[len] = 0;

  /* 2. Load the component and find its entry points. */
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  PFN_DllGetClassObject pDllGetClassObject;
  PFN_DllCanUnloadNow pDllCanUnloadNow;
  LOAD(lib, pDllGetClassObject, "DllGetClassObject");
  LOAD(lib, pDllCanUnloadNow, "DllCanUnloadNow");
  LOAD(lib, pSysAllocStringLen, "SysAllocStringLen");
  LOAD(lib, pSysFreeString, "SysFreeString");
  LOAD(lib, pSysStringLen, "SysStringLen");

  /* 3. Create the service object through the class factory. */
  IClassFactory* factory = NULL;
  HRESULT hr = pDllGetClassObject(&CLSID_n_zanv_dll, &IID_IClassFactory, (void**)&factory);
  if (hr < 0) {
    fprintf(stderr, "DllGetClassObject: 0x%08X\n", (unsigned)hr);
    return 1;
  }
  In_zanv_dll* obj = NULL;
  hr = factory->lpVtbl->CreateInstance(factory, NULL, &IID_In_zanv_dll, (void**)&obj);
  factory->lpVtbl->Release(factory);
  if (hr < 0) {
    fprintf(stderr, "CreateInstance: 0x%08X\n", (unsigned)hr);
    return 1;
  }

  /* 4. Call is_execute: both texts by reference; the answer comes back in
   *    as_out, newly allocated (the component frees the previous text). */
  BSTR as_in = ToBstr(request);
  BSTR as_out = NULL;
  LONG result = 0;
  hr = obj->lpVtbl->is_execute(obj, &as_in, &as_out, &result);
  if (hr < 0) {
    fprintf(stderr, "is_execute: 0x%08X\n", (unsigned)hr);
  } else {
    PrintBstr(as_out);
  }

  /* 5. Free the texts and the object. */
  pSysFreeString(as_in);
  pSysFreeString(as_out);
  obj->lpVtbl->Release(obj);
  /* The component may go once no object and no server lock is left. */
  if (pDllCanUnloadNow() == S_OK) dlclose(lib);
  return hr < 0 ? 1 : 0;
}
