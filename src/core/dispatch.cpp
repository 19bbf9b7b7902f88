// is_execute: the message bus's one entry. It reads the command name, keeps
// a copy of the request under "log", dispatches by the command table and
// wraps the answer into a reply message.

#include <chrono>
#include <filesystem>
#include <string_view>

#include "common/nv_file.h"
#include "core/command_envelope.h"
#include "core/command_table.h"
#include "core/member_table.h"
#include "core/n_qelm_dll.h"
#include "core/request_methods.h"
#include "core/server_request.h"
#include "platform/desktop/desktop.h"
#include "platform/text/codepage.h"
#include "platform/text/datetime.h"
#include "platform/xml/xml_encoding.h"

namespace zanq {
namespace {

struct CommandEntry {
  const char* name;
  int msg_type;
  // The request method of the member table (core/member_table.h) that
  // serves the command; a method not in this build leaves the name
  // answered as an unlisted one (the reply wraps the caller's as_out).
  const char* method;
};

// The command table. Names are compared exactly (case-sensitive).
constexpr CommandEntry kCommands[] = {
    {"GetYpml_Zan", 1, "f_getypml"},                // catalog services
    {"GetZlml_Zan", 1, "f_getfyml"},                // catalog services
    {"GetJbcode_Zan", 1, "f_getjbcode"},            // catalog services
    {"GetJbcode_Drgs_Zan", 1, "f_getjbcode_drgs"},  // case-group settlement
    {"CheckGrzh_Zan", 1, "f_checkgrzh"},            // validation services
    {"Mzdj_Zan", 1, "f_mzdj"},                      // registration
    {"Zydj_Zan", 1, "f_zydj"},                      // registration
    {"FybxYjs_Zan", 1, "f_fyyjs"},                  // pre-settlement
    {"FybxJs_Zan", 1, "f_fyjs"},                    // settlement
    {"ReSaveFybx_Zan", 1, "f_resavefybx"},          // refund
    {"CancleZydj_Zan", 1, "f_canclezydj"},          // registration
    {"GetDzmlByItem_Zan", 1, "f_getdzmlbyitem"},    // catalog mapping
    {"UploadDzml_Zan", 1, "f_uploaddzml"},          // catalog mapping
    {"UploadFyxx_Zan", 1, "f_uploadfyxx"},          // cost upload
    {"Gdczdj_Zan", 1, "f_gdczdj"},                  // family deposit
    {"MrdzMx_Zan", 1, "f_mrdzmx"},                  // reconciliation
    {"ExecuteSQLData_Zan", 2, "write_sqldata"},     // data services
    {"GetSQLData_Zan", 2, "get_sqldata"},           // data services
    {"GetData_Zan", 2, "get_data"},                 // data services
    {"GetResult_Zan", 2, "get_result"},
};

// Every method named here is a request method of the member table.
consteval bool CommandsNameRequestMembers() {
  for (const CommandEntry& c : kCommands) {
    bool found = false;
    for (const Member& m : kMembers) {
      if (std::string_view(m.name) == c.method && m.kind == MemberKind::kMethod &&
          m.arg_count == 2 && m.args[0].type == MemberType::kString && m.args[1].by_ref) {
        found = true;
      }
    }
    if (!found) return false;
  }
  return true;
}
static_assert(CommandsNameRequestMembers());

// "Z1_<name>" and "Z2_<name>" forward a command to another service of the
// bus under <name> (f_command_zf), with the reply's msgType 1 or 2.
struct ForwardPrefix {
  const char* prefix;
  int type;
};
const ForwardPrefix kForwardPrefixes[] = {{"Z1_", 1}, {"Z2_", 2}};

const ForwardPrefix* FindForwardPrefix(const std::string& name) {
  for (const ForwardPrefix& p : kForwardPrefixes) {
    if (name.rfind(p.prefix, 0) == 0) return &p;
  }
  return nullptr;
}

const CommandEntry* FindCommand(const std::string& name) {
  for (const CommandEntry& e : kCommands) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

}  // namespace

std::vector<DispatchedCommand> DispatchedCommands() {
  std::vector<DispatchedCommand> commands;
  for (const CommandEntry& e : kCommands) {
    commands.push_back({e.name, e.msg_type, FindRequestMethod(e.method) != nullptr});
  }
  return commands;
}

std::vector<ForwardingPrefix> ForwardingPrefixes() {
  std::vector<ForwardingPrefix> prefixes;
  for (const ForwardPrefix& p : kForwardPrefixes) prefixes.push_back({p.prefix, p.type});
  return prefixes;
}

// The command name becomes part of a file name. Only letters, digits, '_'
// and '-' are kept (anything else, path separators and dots included, turns
// into '_') and the name is cut to 64 characters, so no request can write
// outside the "log" folder or name a device.
std::string RequestCopyFileName(const std::string& command, const DateTime& now) {
  constexpr size_t kMaxNameLength = 64;
  std::string safe;
  for (unsigned char c : command) {
    if (safe.size() >= kMaxNameLength) break;
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-';
    safe += keep ? static_cast<char>(c) : '_';
  }
  // Date "yyyymmdd", then the time as minutes, hours, seconds.
  return safe + now.Format("yyyymmdd") + now.Format("nnhhss");
}

namespace {

// The copy is written in the ANSI code page, so its declaration names that
// page (added when the request had none): `zanq exec` reads the copy back
// as it was sent. A text that is no XML document is kept as its bytes.
void WriteRequestCopy(const std::string& command, const std::string& as_in, bool readable) {
  std::error_code ec;
  std::filesystem::create_directories("log", ec);
  std::string path = "log/" + RequestCopyFileName(command, DateTime::Now());
  std::string bytes =
      readable ? Utf8ToAnsi(WithDeclaredEncoding(as_in, DeclaredEncodingName(AnsiCodePage())))
               : as_in;
  // A copy that cannot be written is not a reason to refuse the request.
  nv_file file;
  (void)file.of_filewrite(path, bytes, false);
}

}  // namespace

long n_qelm_dll::is_execute(std::string& as_in, std::string& as_out) {
  int msg_type = 1;
  MessageBus& bus = context().message_bus();
  try {
    CommandMessage request;
    int created = bus.CreateCommandMessage(&request);
    if (created != 0) {
      CurrentDesktop().AlertBox("提示信息",
                                "KTX.CommandMessage未创建成功！错误号：" + std::to_string(created));
      return created;
    }
    // A text that is no XML document cannot name a command: it is answered
    // with the error answer saying what is wrong (a reply with an empty
    // body could not be told from a lost one). The size limit is the
    // document's own.
    request.set_max_bytes(max_request_bytes());
    bool unreadable = false;
    XmlDocument document;
    Status parsed = request.ParseFromString(as_in, &unreadable, &document);
    // The service reads its fields from this parse of the request; the
    // document goes when the request has been served.
    struct Forget {
      std::optional<ParsedText>& parsed;
      ~Forget() { parsed.reset(); }
    } forget{parsed_request_};
    if (parsed.ok()) parsed_request_.emplace(ParsedText{as_in, std::move(document)});
    if (unreadable) {
      WriteRequestCopy("", as_in, false);
      return UnreadableReply(parsed.message(), as_out);
    }
    std::string command = request.GetHeader(0);
    if (command.empty()) command = gf_getserverid(as_in);

    WriteRequestCopy(command, as_in, true);

    if (const ForwardPrefix* forward = FindForwardPrefix(command)) {
      msg_type = forward->type;
      std::string body = gf_getserverdata(as_in);
      (void)TakeRuntimeError();
      f_command_zf(command.substr(3), forward->type, body, as_out);
      if (auto error = TakeRuntimeError()) return ErrorReply(msg_type, *error, as_out);
    } else if (const CommandEntry* entry = FindCommand(command)) {
      msg_type = entry->msg_type;
      if (const Member* method = FindRequestMethod(entry->method)) {
        (void)TakeRuntimeError();
        (void)CallRequestMethod(*method, *this, as_in, as_out);
        if (auto error = TakeRuntimeError()) return ErrorReply(msg_type, *error, as_out);
        if (command == "ExecuteSQLData_Zan" && as_out.empty()) as_out = "1";
      }
    }

    CommandMessage reply;
    if (bus.CreateCommandMessage(&reply) != 0) throw std::runtime_error("KTX.CommandMessage");
    reply.SetExtendHeader("msgType", msg_type);
    reply.SetMessage(as_out);
    as_out = reply.ToString();
    return 0;
  } catch (const std::exception& e) {
    return ErrorReply(msg_type, e.what(), as_out);
  } catch (...) {
    return ErrorReply(msg_type, "unexpected failure", as_out);
  }
}

const XmlDocument* n_qelm_dll::ParsedRequest(const std::string& as_in) const {
  if (!parsed_request_ || parsed_request_->text != as_in) return nullptr;
  return &parsed_request_->document;
}

long n_qelm_dll::UnreadableReply(const std::string& reason, std::string& as_out) {
  return ErrorReply(1, UnreadableRequestText(reason), as_out);
}

long n_qelm_dll::ErrorReply(int msg_type, std::string text, std::string& as_out) {
  // The error trap: any failure becomes the error answer in a reply.
  of_error(text);
  CommandMessage reply;
  reply.SetExtendHeader("msgType", msg_type);
  reply.SetMessage(text);
  as_out = reply.ToString();
  return 0;
}

int n_qelm_dll::of_error(std::string& as_out) {
  Agent sender = context().message_bus().CreateAgent();
  XmlNode answer = sender.CreateXmlData("xmldata");
  answer.SetAttribute("code", "-1");
  answer.SetAttribute("msg", as_out);
  answer.AppendChild(sender.CreateXmlData("result"));
  as_out = answer.xml();
  return 1;
}

}  // namespace zanq
