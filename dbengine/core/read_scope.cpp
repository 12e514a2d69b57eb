/*
 * Tracks nested read scopes in the session: the outermost constructor raises Serial and stores the
 * statement flag, inner ones only change Depth, so Current gives one serial for the whole nest.
 */
#include "dbengine/core/read_scope.h"

#include "dbengine/core/data_session.h"

TStatementReadScope::TStatementReadScope(TDataSession* session, bool statement) : session_(session) {
    if (!session_ || session_->ReadScope.Depth++ > 0) return;
    ++session_->ReadScope.Serial;
    session_->ReadScope.Statement = statement;
}

TStatementReadScope::~TStatementReadScope() {
    if (session_) --session_->ReadScope.Depth;
}

uint64_t TStatementReadScope::Current(const TDataSession* session) {
    return session && session->ReadScope.Depth > 0 ? session->ReadScope.Serial : 0;
}

uint64_t TStatementReadScope::CurrentStatement(const TDataSession* session) {
    // Statement outlives its scope; Current still answers 0 once Depth is 0.
    return session && session->ReadScope.Statement ? Current(session) : 0;
}
