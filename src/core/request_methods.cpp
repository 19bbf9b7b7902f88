#include "core/request_methods.h"

#include <array>
#include <utility>

#include "core/n_qelm_dll.h"

namespace zanq {
namespace {

struct Entry {
  const char* name;
  RequestMethod method;
};

// Methods with a by-value request take a copy; the others see the caller's
// text by reference.
const Entry kMethods[] = {
    {"is_execute", [](n_qelm_dll& s, std::string& in,
                      std::string& out) { return static_cast<int>(s.is_execute(in, out)); }},
    {"get_result",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.get_result(in, out); }},
    {"get_data",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.get_data(in, out); }},
    {"get_sqldata",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.get_sqldata(in, out); }},
    {"write_sqldata",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.write_sqldata(in, out); }},
    {"getdata_ick_update", [](n_qelm_dll& s, std::string& in,
                              std::string& out) { return s.getdata_ick_update(in, out); }},
    {"f_getypml",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_getypml(in, out); }},
    {"f_getfyml",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_getfyml(in, out); }},
    {"f_getjbcode",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_getjbcode(in, out); }},
    {"f_getdzmlbyitem",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_getdzmlbyitem(in, out); }},
    {"f_uploaddzml",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_uploaddzml(in, out); }},
    {"f_mrdzmx",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_mrdzmx(in, out); }},
    {"f_fyyjs",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_fyyjs(in, out); }},
    {"f_fyjs", [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_fyjs(in, out); }},
    {"f_resavefybx",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_resavefybx(in, out); }},
    {"f_uploadfyxx",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_uploadfyxx(in, out); }},
    {"f_checkgrzh",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_checkgrzh(in, out); }},
    {"f_zydj", [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_zydj(in, out); }},
    {"f_mzdj", [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_mzdj(in, out); }},
    {"f_canclezydj",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_canclezydj(in, out); }},
    {"f_gdczdj",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_gdczdj(in, out); }},
    {"f_fyyjs_drgs",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_fyyjs_drgs(in, out); }},
    {"f_fyjs_drgs",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_fyjs_drgs(in, out); }},
    {"f_resavefybx_drgs",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_resavefybx_drgs(in, out); }},
    {"f_getjbcode_drgs",
     [](n_qelm_dll& s, std::string& in, std::string& out) { return s.f_getjbcode_drgs(in, out); }},
};

}  // namespace

RequestMethod FindRequestMethod(std::string_view name) {
  for (const Entry& e : kMethods) {
    if (name == e.name) return e.method;
  }
  return nullptr;
}

std::vector<std::string> RequestMethodNames() {
  std::vector<std::string> names;
  for (const Entry& e : kMethods) names.emplace_back(e.name);
  return names;
}

}  // namespace zanq
