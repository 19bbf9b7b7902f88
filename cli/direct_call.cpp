// zanq call for the direct calls of the service object: the members that
// take plain values (numbers, texts, flags) rather than a request text,
// e.g. `zanq call f_getshje 1024` or `zanq call get_jglb 130534001`.
// Arguments are converted to the member's declared types from the one
// member table; the call runs on a connected object (f_connect on the
// working folder's INI file first, f_disconnect after), since most direct
// calls answer -8 on an object that is not connected.

#include <charconv>
#include <filesystem>
#include <iostream>
#include <limits>

#include "cli_commands.h"
#include "core/member_table.h"
#include "core/n_qelm_dll.h"
#include "platform/text/ini_file.h"

namespace zanq::cli {
namespace {

const char* TypeName(MemberType type) {
  switch (type) {
    case MemberType::kInt:
      return "int";
    case MemberType::kLong:
      return "long";
    case MemberType::kDecimal:
      return "decimal";
    case MemberType::kString:
      return "text";
    case MemberType::kBoolean:
      return "true|false";
    case MemberType::kNone:
      break;
  }
  return "none";
}

std::string Signature(const Member& m) {
  std::string s = m.name;
  for (size_t i = 0; i < m.arg_count; ++i) {
    s += std::string(" <") + m.args[i].name + ":" + TypeName(m.args[i].type) + ">";
  }
  return s;
}

template <typename T>
bool Whole(const std::string& text, T& out) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && p == end;
}

// The argument's value in the member's type; nullopt when the text is not
// one (the message names the argument).
std::optional<MemberValue> Convert(const MemberArg& arg, const std::string& text,
                                   std::string& error) {
  switch (arg.type) {
    case MemberType::kInt: {
      int v = 0;
      if (Whole(text, v) && v >= std::numeric_limits<int16_t>::min() &&
          v <= std::numeric_limits<int16_t>::max()) {
        return MemberValue(v);
      }
      break;
    }
    case MemberType::kLong: {
      long v = 0;
      if (Whole(text, v) && v >= std::numeric_limits<int32_t>::min() &&
          v <= std::numeric_limits<int32_t>::max()) {
        return MemberValue(v);
      }
      break;
    }
    case MemberType::kDecimal:
      if (std::optional<Decimal> d = Decimal::Parse(text)) return MemberValue(*d);
      break;
    case MemberType::kString:
      return MemberValue(text);
    case MemberType::kBoolean:
      if (text == "true" || text == "1") return MemberValue(true);
      if (text == "false" || text == "0") return MemberValue(false);
      break;
    case MemberType::kNone:
      break;
  }
  error = std::string(arg.name) + " must be " + TypeName(arg.type) + ", not '" + text + "'";
  return std::nullopt;
}

std::string Show(const MemberValue& v) {
  if (const int* i = std::get_if<int>(&v)) return std::to_string(*i);
  if (const long* l = std::get_if<long>(&v)) return std::to_string(*l);
  if (const Decimal* d = std::get_if<Decimal>(&v)) return d->ToString();
  if (const std::string* s = std::get_if<std::string>(&v)) return *s;
  if (const bool* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  return "";
}

bool Connects(const Member& m) {
  const std::string name = m.name;
  return name != "f_connect" && name != "f_disconnect";
}

}  // namespace

const Member* FindDirectCall(const std::string& name) {
  const Member* m = FindMember(name);
  if (m == nullptr || m->kind != MemberKind::kMethod || !m->available()) return nullptr;
  return m;
}

int RunDirectCall(const Member& member, const std::vector<std::string>& args,
                  const std::string& dir) {
  if (args.size() != member.arg_count) {
    std::cerr << "zanq call: " << member.name << " takes " << member.arg_count
              << " argument(s): zanq call " << Signature(member) << "\n";
    return kExitUsage;
  }
  std::array<MemberValue, kMaxMemberArgs> values;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string error;
    std::optional<MemberValue> v = Convert(member.args[i], args[i], error);
    if (!v) {
      std::cerr << "zanq call: " << member.name << ": " << error << "\n";
      return kExitUsage;
    }
    values[i] = std::move(*v);
  }
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::current_path(dir, ec);
    if (ec) {
      std::cerr << "zanq: cannot enter " << dir << ": " << ec.message() << "\n";
      return kExitUnreachable;
    }
  }
  n_qelm_dll service;
  const bool connect = Connects(member);
  if (connect) {
    const std::string ini = FileExists("qelm_zan.ini") ? "qelm_zan.ini" : "qelm.ini";
    if (service.f_connect(ini, "database", "", "zanq") != 1) {
      std::cerr << "zanq call: cannot connect through " << ini << ": " << service.sqlca().SQLErrText
                << "\n";
      return kExitUnreachable;
    }
  }
  MemberValue result;
  member.call(service, values.data(), result);
  if (connect) (void)service.f_disconnect();
  if (auto error = service.TakeRuntimeError()) {
    std::cerr << "zanq call: " << member.name << " failed: " << *error << "\n";
    return kExitRefused;
  }
  if (member.type != MemberType::kNone) std::cout << Show(result) << "\n";
  for (size_t i = 0; i < member.arg_count; ++i) {
    if (member.args[i].by_ref) std::cout << member.args[i].name << "=" << Show(values[i]) << "\n";
  }
  return kExitDone;
}

}  // namespace zanq::cli
