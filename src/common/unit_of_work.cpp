/*
 * Opens, commits and rolls back units of work on a session in one of two ways, chosen by a
 * per-thread list of held sessions. For a session not in the list, begin switches AutoCommit off,
 * and commit or rollback ends the transaction and switches it on again. For a listed session the
 * same three calls run savepoint statements and move a depth up or down, and the transaction
 * itself ends in HeldUnitOfWork's destructor.
 */
#include "common/unit_of_work.h"

#include <string>
#include <vector>

namespace zanq {
namespace {

// The sessions with a held unit on this thread, with the depth of the
// savepoints that stand for units opened inside it.
struct Held {
  const Transaction* session;
  int depth;
};
thread_local std::vector<Held> held_units;

Held* HeldOn(const Transaction& session) {
  for (Held& held : held_units) {
    if (held.session == &session) return &held;
  }
  return nullptr;
}

// The depth keeps the names of open levels apart: a begin at depth 0 opens zanq_unit_1 and a begin
// inside it zanq_unit_2; a rollback then undoes zanq_unit_2 alone and returns to depth 1.
std::string SavepointName(int depth) { return "zanq_unit_" + std::to_string(depth); }

bool RunSavepoint(Transaction& session, const std::string& statement) {
  session.ExecuteImmediate(statement);
  return session.SQLCode == 0;
}

std::string SavepointStatement(const Transaction& session, const std::string& name) {
  return session.dialect().kind() == DialectKind::kSqlServer ? "SAVE TRANSACTION " + name
                                                             : "SAVEPOINT " + name;
}

std::string UndoStatement(const Transaction& session, const std::string& name) {
  return session.dialect().kind() == DialectKind::kSqlServer ? "ROLLBACK TRANSACTION " + name
                                                             : "ROLLBACK TO SAVEPOINT " + name;
}

// SQL Server keeps a savepoint until the transaction ends: nothing to release.
bool ReleaseSavepoint(Transaction& session, const std::string& name) {
  if (session.dialect().kind() == DialectKind::kSqlServer) return true;
  return RunSavepoint(session, "RELEASE SAVEPOINT " + name);
}

}  // namespace

int gf_begin_transaction(Transaction& ao_environment) {
  if (Held* held = HeldOn(ao_environment)) {
    if (!RunSavepoint(ao_environment,
                      SavepointStatement(ao_environment, SavepointName(held->depth + 1)))) {
      return 0;
    }
    // Counted only once the savepoint exists, so a failed begin needs no matching commit or
    // rollback.
    ++held->depth;
    return 1;
  }
  // No depth is counted here: without a held unit, the first commit or rollback ends everything
  // begun before it.
  ao_environment.SetAutoCommit(false);
  return ao_environment.SQLCode != 0 ? 0 : 1;
}

int gf_commit_transaction(Transaction& ao_environment) {
  if (Held* held = HeldOn(ao_environment)) {
    // A commit outside any unit commits nothing pending of its own.
    if (held->depth == 0) return 1;
    const std::string name = SavepointName(held->depth);
    --held->depth;
    return ReleaseSavepoint(ao_environment, name) ? 1 : 0;
  }
  ao_environment.Commit();
  if (ao_environment.SQLCode != 0) return 0;
  ao_environment.SetAutoCommit(true);
  if (ao_environment.SQLCode != 0) return 0;
  return 1;
}

int gf_rollback_transaction(Transaction& ao_environment) {
  if (Held* held = HeldOn(ao_environment)) {
    if (held->depth == 0) return 1;
    const std::string name = SavepointName(held->depth);
    --held->depth;
    if (!RunSavepoint(ao_environment, UndoStatement(ao_environment, name))) return 0;
    // Undoing to a savepoint leaves it defined, so it is released too before the next begin uses
    // its name.
    return ReleaseSavepoint(ao_environment, name) ? 1 : 0;
  }
  ao_environment.Rollback();
  if (ao_environment.SQLCode != 0) return 0;
  ao_environment.SetAutoCommit(true);
  if (ao_environment.SQLCode != 0) return 0;
  return 1;
}

HeldUnitOfWork::HeldUnitOfWork(Transaction& session) : session_(session) {
  // AutoCommit already off means a plain unit is open; holding on top of it would let the
  // destructor roll back that unit's work too.
  if (HeldOn(session) != nullptr || !session.AutoCommit()) {
    session.SQLCode = -1;
    session.SQLErrText = "a unit of work is already open on the session";
    return;
  }
  session.SetAutoCommit(false);
  if (session.SQLCode != 0) return;
  held_units.push_back({&session, 0});
  ok_ = true;
}

HeldUnitOfWork::~HeldUnitOfWork() {
  if (!ok_) return;
  // The list keeps only the session's address, so an entry left behind would turn later plain
  // units at that address into savepoints.
  for (auto it = held_units.begin(); it != held_units.end(); ++it) {
    if (it->session == &session_) {
      held_units.erase(it);
      break;
    }
  }
  session_.Rollback();
  session_.SetAutoCommit(true);
}

bool HeldUnitOfWork::IsHeld(const Transaction& session) { return HeldOn(session) != nullptr; }

bool HeldUnitOfWork::Mark(const std::string& name) {
  return RunSavepoint(session_, SavepointStatement(session_, name));
}

bool HeldUnitOfWork::UndoTo(const std::string& name) {
  return RunSavepoint(session_, UndoStatement(session_, name));
}

bool HeldUnitOfWork::Release(const std::string& name) { return ReleaseSavepoint(session_, name); }

}  // namespace zanq
