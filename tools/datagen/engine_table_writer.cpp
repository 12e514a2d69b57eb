#include "tools/datagen/engine_table_writer.h"

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/tables/data_table.h"
#include "tools/datagen/datagen_error.h"

namespace {

// The collation of a table: byte order would break the case-insensitive
// name indexes, so every table gets its language's locale.
int32_t LocaleOfCodePage(int codePage) {
    switch (codePage) {
    case 1253: return 0x0408;  // Greek
    case 1250: return 0x040E;  // Hungarian
    default: return 0x0409;    // western
    }
}

TFieldDefinition FieldOf(int32_t number, const TColumnLayout& c) {
    TFieldDefinition d;
    d.SetNumber(number);
    d.SetName(c.Name);
    switch (c.Type) {
    case TColumnType::String:
        d.SetDataType(dtString);
        d.SetDeclaredSize(uint16_t(c.Size));
        break;
    case TColumnType::Integer: d.SetDataType(dtInteger); break;
    case TColumnType::SmallInt: d.SetDataType(dtSmallInt); break;
    case TColumnType::Boolean: d.SetDataType(dtBoolean); break;
    case TColumnType::Memo:
        d.SetDataType(dtBlob);
        d.SetDataSubtype(dstMemo);
        break;
    case TColumnType::Graphic:
        d.SetDataType(dtBlob);
        d.SetDataSubtype(dstGraphic);
        break;
    }
    d.ComputePhysical();
    return d;
}

TIndexDefinition IndexOf(const TTableLayout& t, const TIndexLayout& ix,
                         const std::vector<TFieldDefinition>& fields) {
    if (ix.Fields.empty()) return TIndexDefinition::DefaultPrimary();
    TIndexDefinition d;
    d.SetName(ix.Name);
    d.SetUnique(ix.Unique);
    d.SetCaseInsensitive(ix.CaseInsensitive);
    d.SetCompression(icNone);
    d.SetFieldCount(uint8_t(ix.Fields.size()));
    int32_t keySize = 0;
    for (size_t i = 0; i < ix.Fields.size(); ++i) {
        const int column = t.ColumnIndex(ix.Fields[i]);
        if (column < 0) throw EDataGenError(t.Name + ": index field " + ix.Fields[i] + " is not a field");
        d.SetFieldNumber(int(i), uint16_t(column + 1));
        keySize += fields[size_t(column)].GetPhysicalSize() + 1;
    }
    d.SetKeySize(uint16_t(keySize + (ix.Unique ? 0 : 4)));
    return d;
}

}  // namespace

TEngineTableWriter::TEngineTableWriter(const std::string& folder) {
    TDataEngine* engine = CreateEngineObject();
    engine->SetSessionFactory(&DataSessionFactory());
    engine->Activate();
    InstallDataTableFactory();
    session_ = engine->NewSession();
    session_->AddPassword(TablePassword);
    database_ = session_->OpenDataDirectory("", folder);
}

TEngineTableWriter::~TEngineTableWriter() {
    if (table_) database_->CloseTable(table_, true, false, false);
    session_->FreeAllDatabases();
    CreateEngineObject()->FreeSession(session_);
    FreeEngineObject();
}

void TEngineTableWriter::Begin(const TTableLayout& layout, int codePage) {
    std::vector<TFieldDefinition> fields;
    uint16_t offset = RecordHeaderSize;
    for (size_t i = 0; i < layout.Columns.size(); ++i) {
        fields.push_back(FieldOf(int32_t(i + 1), layout.Columns[i]));
        fields.back().SetOffset(offset);
        offset = uint16_t(offset + fields.back().GetPhysicalSize() + 1);
    }
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    defs[0] = IndexOf(layout, layout.Primary, fields);
    for (size_t i = 0; i < layout.Secondary.size(); ++i)
        defs[i + 1] = IndexOf(layout, layout.Secondary[i], fields);
    TIndexDefinition text;
    text.SetName(TextIndexName);
    text.SetKeySize(68);
    text.SetCompression(icFull);
    text.SetUncounted(true);
    defs[TextIndexSlot] = text;
    if (database_->TableExists(layout.Name)) database_->DeleteTable(layout.Name);
    table_ = database_->CreateTable(layout.Name, false, [&](TDirectoryTable& t) {
        static_cast<TDataTable&>(t).CreateFiles(
            LocaleOfCodePage(codePage), 1, defs.data(), int32_t(layout.Secondary.size()), fields.data(),
            int32_t(fields.size()), -1, 512, 4096, layout.Name, TablePassword, true, 0);
    });
    ++tables_;
}

void TEngineTableWriter::Row(const std::vector<std::string>&) { ++pendingRows_; }

void TEngineTableWriter::End() {
    if (table_) database_->CloseTable(table_, false, false, false);
    table_ = nullptr;
}
