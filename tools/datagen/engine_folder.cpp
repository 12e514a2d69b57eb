/*
 * Brings the engine up in order, the session factory before activation and the password before the
 * folder opens; no engine pointer is kept, so the destructor asks CreateEngineObject for it again
 * to free the session.
 */
#include "tools/datagen/engine_folder.h"

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/tables/data_table.h"
#include "tools/datagen/table_layout.h"

TEngineFolder::TEngineFolder(const std::string& folder) {
    TDataEngine* engine = CreateEngineObject();
    engine->SetSessionFactory(&DataSessionFactory());
    engine->Activate();
    InstallDataTableFactory();
    session_ = engine->NewSession();
    session_->AddPassword(TablePassword);
    database_ = session_->OpenDataDirectory("", folder);
}

TEngineFolder::~TEngineFolder() {
    session_->FreeAllDatabases();
    CreateEngineObject()->FreeSession(session_);
    FreeEngineObject();
}
