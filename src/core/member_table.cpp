/*
 * Finds entries of the constant member table, scanning by name, internal members included, or
 * indexing by dispatch identifier.
 */
#include "core/member_table.h"

#include <cctype>

namespace zanq {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Without the cast, a non-ASCII byte could reach tolower as a negative value, which is
    // undefined.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

const Member* FindMember(std::string_view name) {
  for (const Member& m : kMembers) {
    if (SameName(name, m.name)) return &m;
  }
  return nullptr;
}

const Member* FindMember(int dispid) {
  // Internal members share identifier 0, so it finds nothing; 60 gives index 59, the last visible
  // one.
  if (dispid < 1 || dispid > kVisibleMemberCount) return nullptr;
  // The table is in dispatch order (checked at compile time).
  return &kMembers[dispid - 1];
}

}  // namespace zanq
