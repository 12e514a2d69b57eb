/*
 * Drives one table of a database: opens its engine cursor, picks an index, searches by key, limits
 * records to a range and creates or deletes the table. CreateCursor hands the open cursor to the
 * dataset, and most other methods then work through Handle() or open a short-lived cursor when
 * there is none. Field and index definitions are caches with an updated flag, cleared on a
 * property change and refilled from the table. Searches and ranges fill key buffers first, then
 * move or limit the cursor. The master link calls back into the table, which turns the master's
 * fields into a range on the current index.
 */
#include "dbengine/components/isam_table.h"

#include <cstring>

#include "dbengine/components/isam_database.h"
#include "dbengine/core/component_messages.h"

namespace {

// Works on its own copy, so the caller's string stays as it was: "data/orders" comes back as
// "data\orders".
std::string Backslashed(std::string value) {
    for (char& c : value)
        if (c == '/') c = '\\';
    return value;
}

}  // namespace

TIsamTable::TIsamTable(TComponent* owner)
    : TIsamDBDataSet(owner), fieldDefs_(std::make_unique<TIsamFieldDefs>(this, this)),
      indexDefs_(std::make_unique<TIsamIndexDefs>(this, this)),
      masterLink_(std::make_unique<TMasterDataLink>(this)) {
    // Both callbacks hold a plain pointer to this table, so the link must not outlive it.
    masterLink_->OnMasterChange = [this] { MasterChanged(); };
    masterLink_->OnMasterDisable = [this] { MasterDisabled(); };
}

TIsamTable::~TIsamTable() {
    // An exception leaving a destructor would end the program, so a failed close is swallowed
    // here.
    try {
        Close();
    } catch (...) {}
    // Dropped by hand while the rest of the table still exists, because its callbacks run methods
    // of this object.
    masterLink_.reset();
}

// --- properties ---

void TIsamTable::SetTableName(const std::string& value) {
    // While the component is being read from its stream the name is stored as it stands: no split
    // into database and table, no active check and no event.
    if (ComponentState().Contains(csReading)) {
        tableName_ = value;
        return;
    }
    const std::string v = Backslashed(value);
    if (v == tableName_) return;
    CheckInactive();
    const size_t slash = v.find_last_of('\\');
    // A name with a path sets the database too, and the separator stays with the database part.
    // "C:\data\orders" gives database "C:\data\" and table "orders"; "db:orders" gives "db:" and
    // "orders". The last backslash wins over a colon.
    if (v.find(':') != std::string::npos || slash != std::string::npos) {
        const size_t split = slash == std::string::npos ? v.find_last_of(':') : slash;
        SetDatabaseName(v.substr(0, split + 1));
        tableName_ = v.substr(split + 1);
    } else {
        tableName_ = v;
    }
    // Reaches DataEvent below, which marks the field and index definitions as out of date for the
    // new name.
    DataEvent(dePropertyChange, 0);
}

void TIsamTable::SetExclusive(bool value) {
    if (value == exclusive_) return;
    CheckInactive();
    exclusive_ = value;
}

void TIsamTable::SetReadOnly(bool value) {
    if (value == readOnly_) return;
    CheckInactive();
    readOnly_ = value;
}

void TIsamTable::SetMasterSource(TDataSource* source) {
    // Circular when the source's dataset, or a master it follows, is this table.
    int guard = 0;
    // Follows the chain of masters upward. The guard ends the walk after 1000 steps, in case the
    // chain loops among other datasets without ever reaching this table.
    for (TDataSource* s = source; s && s->DataSet() && guard++ < 1000; s = s->DataSet()->GetDataSource())
        if (s->DataSet() == this) DatabaseError(ComponentMessage(cmCircularDataLink));
    masterLink_->SetDataSource(source);
}

// --- opening ---

std::unique_ptr<TDataCursor> TIsamTable::OpenTempCursor(bool open, bool exclusive) {
    auto cursor = std::make_unique<TDataCursor>(EngineHandle());
    cursor->SetTableName(tableName_);
    cursor->Exclusive = exclusive;
    cursor->ReadOnly = readOnly_;
    // With open false the cursor is only prepared; CreateTable and DeleteTable need it that way.
    if (open) cursor->Open();
    return cursor;
}

TDataCursor* TIsamTable::CreateCursor() {
    if (tableName_.empty()) DatabaseError(ComponentMessage(cmMissingTableName));
    // Forces the index definitions to be read again from the table being opened.
    indexDefs_->SetUpdated(false);
    std::unique_ptr<TDataCursor> cursor = OpenTempCursor(true, exclusive_);
    // The cursor's own flag is taken back after opening, since GetCanModify decides by readOnly_.
    readOnly_ = cursor->ReadOnly;
    // The plain pointer is taken before the move, which leaves the local owner empty.
    TDataCursor* raw = cursor.get();
    SetCursor(std::move(cursor));
    // Comes after SetCursor so that reading the index definitions can go through the cursor just
    // opened. An empty name leaves the cursor on the index it opened with.
    const std::string name = GetIndexParams(indexValue_, indexByFields_);
    if (!name.empty()) raw->SetIndexName(name);
    return raw;
}

void TIsamTable::ApplyIndex() {
    GetIndexParams(indexValue_, indexByFields_);
    // CreateCursor puts the chosen index on the cursor; this adds the range that follows from the
    // master.
    CheckMasterRange();
}

std::string TIsamTable::GetIndexParams(const std::string& value, bool byFields) {
    // An empty value means no index was chosen, and the definitions are not read for it.
    if (value.empty()) return {};
    indexDefs_->Update();
    if (!byFields) return value;
    return indexDefs_->FindIndexForFields(value)->Name();
}

void TIsamTable::SetIndex(const std::string& value, bool byFields) {
    if (Active()) CheckBrowseMode();
    if (value == indexValue_ && byFields == indexByFields_) return;
    if (Active()) {
        // The switch is made before the new choice is stored, so an exception from the lookup or
        // the switch leaves the old choice in place. On a closed table the value is just stored,
        // and CreateCursor uses it later.
        const std::string name = GetIndexParams(value, byFields);
        SwitchToIndex(name);
        CheckMasterRange();
    }
    indexValue_ = value;
    indexByFields_ = byFields;
    if (Active()) Resync({});
}

// --- definitions ---

void TIsamTable::AddFieldDef(int fieldNo, const TFieldDefinition& def, TFieldType type, int size) {
    TIsamDataSet::AddFieldDef(fieldNo, def, type, size);
    // The base class calls this for other purposes than filling definitions; only between the
    // loadingDefs_ marks set in InitFieldDefs is the field also recorded in fieldDefs_.
    if (type == ftUnknown || !loadingDefs_) return;
    fieldDefs_->Add(fieldNo, def.GetName(), def.GetCompression(), TFieldCharCase(def.GetCharCase()),
                    def.GetDescription(), def.GetMaximum(), def.GetMinimum(), def.GetDefault(),
                    def.GetRequired(), size, type);
}

void TIsamTable::ClearFieldDefs() {
    TIsamDataSet::ClearFieldDefs();
    clearingDefs_ = true;
    fieldDefs_->Clear();
    clearingDefs_ = false;
}

void TIsamTable::InitFieldDefs() {
    if (Handle()) {
        loadingDefs_ = true;
        try {
            InternalInitFieldDefs();
        } catch (...) {
            // The flag must fall on failure as well, or later AddFieldDef calls would go on adding
            // definitions.
            loadingDefs_ = false;
            throw;
        }
        loadingDefs_ = false;
        return;
    }
    if (tableName_.empty()) DatabaseError(ComponentMessage(cmMissingTableName));
    TDatabaseUse use(this, 4);
    std::unique_ptr<TDataCursor> temp = OpenTempCursor(true, false);
    // The temporary cursor becomes the table's own for the length of the read, so both paths share
    // InternalInitFieldDefs. DestroyCursor has to follow on success and on failure, or a closed
    // table would keep a handle.
    SetCursor(std::move(temp));
    loadingDefs_ = true;
    try {
        InternalInitFieldDefs();
    } catch (...) {
        loadingDefs_ = false;
        DestroyCursor();
        throw;
    }
    loadingDefs_ = false;
    DestroyCursor();
}

void TIsamTable::AddIndexDefFrom(const TIndexDefinition& d, int32_t number) {
    TIndexOptions options;
    // Slot 0 holds the primary index; higher numbers are secondary ones.
    if (number == 0) options.Include(ixPrimary);
    if (d.GetDescending()) options.Include(ixDescending);
    if (d.GetCaseInsensitive()) options.Include(ixCaseInsensitive);
    if (d.GetUnique()) options.Include(ixUnique);
    // Engine field numbers start at 1 and the definition list at 0, so number 3 is Items(2). Two
    // special numbers name the record ID and hash; an unknown number gives an empty name, which
    // the loop below skips.
    auto nameOf = [this](uint16_t n) -> std::string {
        if (n == KeyFieldRecordID) return "RecordID";
        if (n == KeyFieldRecordHash) return "RecordHash";
        if (n >= 1 && int(n) <= FieldDefs().Count()) return FieldDefs().Items(n - 1)->Name();
        return {};
    };
    std::string fields, desc;
    for (int i = 0; i < d.GetFieldCount(); ++i) {
        const std::string name = nameOf(d.GetFieldNumber(i));
        if (name.empty()) continue;
        // Builds lists joined by semicolons. For fields CustNo and Date with only Date descending,
        // fields is "CustNo;Date" and desc is "Date".
        fields += (fields.empty() ? "" : ";") + name;
        if (d.GetFieldDescending(i)) desc += (desc.empty() ? "" : ";") + name;
    }
    TIsamIndexDef* def = indexDefs_->AddIndexDef();
    def->SetName(d.GetName());
    def->SetFields(fields);
    def->SetDescFields(desc);
    def->SetOptions(options);
    def->Compression = d.GetCompression();
}

void TIsamTable::UpdateIndexDefs() {
    if (indexDefs_->Updated()) return;
    TDatabaseUse use(this, 5);
    // Must come before the loop, because AddIndexDefFrom turns field numbers into names through
    // FieldDefs.
    FieldDefs().Update();
    std::unique_ptr<TDataCursor> temp;
    TDataCursor* cursor = Handle();
    if (!cursor) {
        temp = OpenTempCursor(true, false);
        cursor = temp.get();
    }
    indexDefs_->Clear();
    // The upper bound is included since slot 0 is the primary index: with two secondary indexes n
    // runs 0, 1, 2.
    for (int32_t n = 0; n <= cursor->GetSecondaryIndexCount(); ++n) {
        const TIndexDefinition* d = cursor->Table->GetIndexDef(n);
        if (d) AddIndexDefFrom(*d, n);
    }
    // Set only after the whole loop, so a failure part way leaves the list marked for another
    // read.
    indexDefs_->SetUpdated(true);
    if (temp) temp->Close();
}

void TIsamTable::DataEvent(TDataEvent event, intptr_t info) {
    if (event == dePropertyChange) {
        // Done before the base class handles the event, so whatever reacts to it already finds the
        // definitions marked as out of date.
        FieldDefs().SetUpdated(false);
        indexDefs_->SetUpdated(false);
    }
    TIsamDBDataSet::DataEvent(event, info);
}

// --- key search ---

bool TIsamTable::FindKey(const std::vector<Variant>& values) {
    CheckBrowseMode();
    // Puts the values in the lookup buffer that GotoKey then reads.
    SetKeyFields(kiLookup, values);
    return GotoKey();
}

void TIsamTable::FindNearest(const std::vector<Variant>& values) {
    CheckBrowseMode();
    SetKeyFields(kiLookup, values);
    GotoNearest();
}

void TIsamTable::SetKey() {
    SetKeyBuffer(kiLookup, false);
    // A key set field by field uses every index field, not the field count
    // a previous FindKey left in the buffer.
    GetKeyBuffer(kiLookup).FieldCount = 0;
}

bool TIsamTable::GotoKey() {
    CheckBrowseMode();
    // Fires before the search, so it also runs when the key turns out to be missing; AfterScroll
    // runs only on a hit.
    if (BeforeScroll) BeforeScroll(this);
    CursorPosChanged();
    TDataCursor* cursor = Handle();
    if (!cursor) return false;
    const TKeyBuffer& key = GetKeyBuffer(kiLookup);
    const std::vector<uint8_t>& built = BuildKeyOf(key);
    // The cursor leaves its place when the key is missing; keep the record.
    if (cursor->IndexNumber != 128 && cursor->CurrentPage != 0 &&
        cursor->CurrentKey.size() >= size_t(cursor->KeySize))
        savedMark_.assign(cursor->CurrentKey.begin(), cursor->CurrentKey.begin() + cursor->KeySize);
    else
        savedMark_ = cursor->GetBookmark();
    // Read before Find, which moves the cursor and may change both flags.
    const bool wasBeginning = cursor->AtBeginning, wasEnd = cursor->AtEnd;
    const bool found = cursor->Find(true, built.data(), nullptr, 0, false, key.FieldCount);
    if (found) {
        Resync(TResyncMode{rmExact, rmCenter});
        if (AfterScroll) AfterScroll(this);
    } else if (wasBeginning || wasEnd) {
        // A cursor that stood at either end goes back to that end instead of to the bookmark.
        if (wasBeginning) cursor->SetToBegin();
        if (wasEnd) cursor->SetToEnd();
    } else {
        cursor->SetToBookmark(savedMark_.data());
    }
    return found;
}

void TIsamTable::GotoNearest() {
    CheckBrowseMode();
    CursorPosChanged();
    TDataCursor* cursor = Handle();
    if (!cursor) return;
    const TKeyBuffer& key = GetKeyBuffer(kiLookup);
    const std::vector<uint8_t>& built = BuildKeyOf(key);
    // Here the nearest match is accepted, where GotoKey passes false. The result is not needed:
    // the Resync below shows wherever the cursor landed, without asking for an exact record.
    cursor->Find(true, built.data(), nullptr, 0, true, key.FieldCount);
    Resync(TResyncMode{rmCenter});
    if (AfterScroll) AfterScroll(this);
}

// --- ranges ---

void TIsamTable::SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues) {
    CheckBrowseMode();
    // Each end has its own buffer: start {5} and end {9} fill the two keys, and ApplyRange then
    // puts both on the cursor at once.
    SetKeyFields(kiRangeStart, startValues);
    GetKeyBuffer(kiRangeStart).Modified = true;
    SetKeyFields(kiRangeEnd, endValues);
    GetKeyBuffer(kiRangeEnd).Modified = true;
    ApplyRange();
}

void TIsamTable::ApplyRange() {
    CheckBrowseMode();
    // The dataset goes to the first record of the range only when SetCursorRange returns true.
    if (SetCursorRange()) First();
}

void TIsamTable::CancelRange() {
    CheckBrowseMode();
    // Brings the cursor to the current record first, so the Resync after the range is lifted reads
    // around that record.
    UpdateCursorPos();
    if (ResetCursorRange()) Resync({});
}

// --- master and detail ---

void TIsamTable::CheckMasterRange() {
    // Sets the range without moving to the first record, unlike MasterChanged; SetIndex does its
    // own Resync afterwards.
    if (masterLink_->Active() && !masterLink_->Fields().empty()) {
        SetLinkRanges(masterLink_->Fields());
        SetCursorRange();
    }
}

void TIsamTable::MasterChanged() {
    CheckBrowseMode();
    SetLinkRanges(masterLink_->Fields());
    // Moves to the first detail record of the new master record through ApplyRange.
    ApplyRange();
}

void TIsamTable::MasterDisabled() { CancelRange(); }

void TIsamTable::DoOnNewRecord() {
    if (masterLink_->Active() && !masterLink_->Fields().empty()) {
        const auto& fields = masterLink_->Fields();
        // Pairs by position: the first master field fills the first field of the index, and so on,
        // so the new record falls inside the current range. Done before the base class runs its
        // own new record handling.
        for (size_t i = 0; i < fields.size(); ++i) SetIndexField(int(i), fields[i]);
    }
    TIsamDBDataSet::DoOnNewRecord();
}

void TIsamTable::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
    // Cleared up front, so both lists are empty when there is no master to follow.
    masterFields.clear();
    detailFields.clear();
    TDataSource* source = MasterSource();
    if (!source || !source->DataSet() || MasterFields().empty()) return;
    source->DataSet()->GetFieldList(masterFields, MasterFields());
    indexDefs_->Update();
    // The index is chosen by name, else by field list, else the primary one is taken. When none is
    // found detailFields stays empty, though masterFields is already filled.
    TIsamIndexDef* def = nullptr;
    if (!IndexName().empty())
        def = indexDefs_->Find(IndexName());
    else if (!IndexFieldNames().empty())
        def = indexDefs_->GetIndexForFields(IndexFieldNames(), false);
    else
        for (int i = 0; i < indexDefs_->Count() && !def; ++i)
            if (indexDefs_->Items(i)->Options().Contains(ixPrimary)) def = indexDefs_->Items(i);
    if (def) GetFieldList(detailFields, def->Fields());
}

// --- existence, creation and deletion ---

bool TIsamTable::Exists() {
    // An open table answers without asking the database; an empty name or a database without a
    // handle gives false.
    if (Active()) return true;
    if (tableName_.empty()) return false;
    TDatabaseUse use(this, 3);
    TDataDirectory* handle = Database() ? Database()->Handle() : nullptr;
    return handle && handle->TableExists(tableName_);
}

void TIsamTable::CreateTable(int32_t localeId, uint16_t userMajorVersion, int32_t lastAutoIncValue,
                             int32_t blobBlockSize, int32_t indexPageSize, const std::string& description,
                             const std::string& password, bool encrypted, uint16_t userMinorVersion) {
    CheckInactive();
    // With no definitions given they are made from the dataset's fields, and they stay in
    // fieldDefs_ afterwards.
    if (fieldDefs_->Count() == 0)
        for (int i = 0; i < FieldCount(); ++i) {
            TField* f = Fields().Fields(i);
            if (f->FieldKind() != fkData) continue;
            // A field without a number takes its place in the list: the third field gets 3.
            fieldDefs_->Add(f->FieldNo() > 0 ? f->FieldNo() : i + 1, f->FieldName(), 0, fcNoChange, {}, {},
                            {}, {}, f->Required(), f->Size(), f->DataType());
        }
    TDatabaseUse use(this, 3);
    // The engine creates a table only through an exclusive cursor.
    std::unique_ptr<TDataCursor> cursor = OpenTempCursor(false, true);
    // OpenTempCursor copied the table's ReadOnly setting, which must not apply to a cursor that
    // creates a table.
    cursor->ReadOnly = false;
    std::vector<TFieldDefinition> fields(size_t(fieldDefs_->Count()));
    for (int i = 0; i < fieldDefs_->Count(); ++i) {
        TDescriptor d = FieldDefToDescriptor(*fieldDefs_->Items(i));
        // Copies no more bytes than the smaller of the two buffers holds.
        std::memcpy(fields[size_t(i)].Bytes.data(), d.data(),
                    std::min(d.size(), fields[size_t(i)].Bytes.size()));
    }
    int primaries = 0;
    for (int i = 0; i < indexDefs_->Count(); ++i)
        if (indexDefs_->Items(i)->Options().Contains(ixPrimary)) ++primaries;
    if (primaries > 1) DatabaseError(ComponentMessage(cmOnePrimaryIndex));
    // Slot 0 belongs to the primary index, so it goes first whatever its place in indexDefs_; the
    // others keep their order.
    std::vector<const TIsamIndexDef*> order;
    for (int i = 0; i < indexDefs_->Count(); ++i)
        if (indexDefs_->Items(i)->Options().Contains(ixPrimary)) order.push_back(indexDefs_->Items(i));
    const bool primaryGiven = !order.empty();
    for (int i = 0; i < indexDefs_->Count(); ++i)
        if (!indexDefs_->Items(i)->Options().Contains(ixPrimary)) order.push_back(indexDefs_->Items(i));
    std::vector<TIndexDefinition> indexes(IndexSlotCount);
    auto put = [&](size_t slot, const TDescriptor& d) {
        std::memcpy(indexes[slot].Bytes.data(), d.data(), std::min(d.size(), indexes[slot].Bytes.size()));
    };
    // Without a primary index slot 0 gets a zeroed descriptor and the rest start at 1.
    size_t slot = primaryGiven ? 0 : 1;
    if (!primaryGiven) {
        TDescriptor empty{};
        put(0, empty);
    }
    for (const TIsamIndexDef* def : order) put(slot++, IndexDefToDescriptor(*def, *fieldDefs_));
    // Slot 0 is not counted. A primary and two others end with slot at 3, giving 2; two others
    // alone also end at 3, giving 2.
    const int32_t secondary = int32_t(slot) - 1;
    cursor->CreateTable(localeId, userMajorVersion, indexes.data(), secondary, fields.data(),
                        int32_t(fields.size()), false, lastAutoIncValue < 0 ? 0 : lastAutoIncValue,
                        blobBlockSize, indexPageSize, description, password, encrypted, userMinorVersion);
}

void TIsamTable::DeleteTable() {
    CheckInactive();
    TDatabaseUse use(this, 3);
    // The cursor is exclusive and stays unopened; DeleteTable works from its table name.
    std::unique_ptr<TDataCursor> cursor = OpenTempCursor(false, true);
    cursor->DeleteTable();
}
