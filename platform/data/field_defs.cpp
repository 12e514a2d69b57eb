/*
 * Keeps the named field and index definitions of a dataset and builds live fields from them. An
 * Update call lets the dataset refill a list through its own virtual method, at most once while
 * the list is marked as updated. Setters store a value and then call Changed, and the collection's
 * Update passes changes on to the dataset's DefChanged. Names are matched without regard to case,
 * and a duplicate is refused outside a refill.
 */
#include "platform/data/field_defs.h"

#include "platform/base/string_utils.h"
#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/data/fields.h"

// --- TNamedItem and TDefCollection ---

void TNamedItem::SetName(const std::string& value) {
    if (value == name_) return;
    auto* defs = dynamic_cast<TDefCollection*>(Collection());
    // An empty name is not checked, and neither is any name while the dataset itself refills the
    // list.
    if (!value.empty() && defs && !defs->InternalUpdating()) {
        int at = defs->IndexOf(value);
        // The item may find itself: renaming "id" to "ID" passes the first test but matches its
        // own entry, which is no duplicate.
        if (at >= 0 && defs->Items(at) != this)
            DatabaseErrorFmt(DbText::DuplicateName, value, defs->ClassName());
    }
    name_ = value;
    Changed(false);
}

TDefCollection::TDefCollection(TDataSet* dataSet, TPersistent* owner, TItemFactory factory)
    : TCollection(owner, std::move(factory)), dataSet_(dataSet) {}

// Returns nullptr for an unknown name, while the Find methods of the derived lists raise an error
// instead.
TNamedItem* TDefCollection::Find(const std::string& name) const {
    int at = IndexOf(name);
    return at < 0 ? nullptr : static_cast<TNamedItem*>(TCollection::Items(at));
}

int TDefCollection::IndexOf(const std::string& name) const {
    // A linear search, so with duplicate names the first one wins.
    for (int i = 0; i < Count(); ++i)
        if (SameText(static_cast<TNamedItem*>(TCollection::Items(i))->Name(), name)) return i;
    return -1;
}

// The count marks the changes as the dataset's own while refill runs. If refill throws, both
// brackets are closed and updated_ stays false, so a later call tries again.
void TDefCollection::UpdateDefs(const std::function<void()>& refill) {
    if (updated_) return;
    ++internalUpdateCount_;
    BeginUpdate();
    try {
        refill();
    } catch (...) {
        EndUpdate();
        --internalUpdateCount_;
        throw;
    }
    EndUpdate();
    --internalUpdateCount_;
    updated_ = true;
}

void TDefCollection::Update(TCollectionItem* item) {
    // Skipped while the dataset is being destroyed, when its descendant part may already be gone
    // and a virtual call would not reach it.
    if (dataSet_ && !dataSet_->ComponentState().Contains(csDestroying)) dataSet_->DefChanged(this);
}

// --- field definitions ---

void TFieldDef::Assign(const TPersistent* source) {
    auto* other = dynamic_cast<const TFieldDef*>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    TCollection* c = Collection();
    // A refused name (a duplicate) must not leave the collection's update
    // bracket open: it would stop reporting changes for good.
    WithinUpdate(c, [&] {
        SetName(other->Name());
        dataType_ = other->dataType_;
        size_ = other->size_;
        precision_ = other->precision_;
        attributes_ = other->attributes_;
        internalCalcField_ = other->internalCalcField_;
    });
    // Without a collection there is no update bracket to report the change, so it is reported
    // here.
    if (!c) Changed(false);
}

void TFieldDef::SetDataType(TFieldType value) {
    dataType_ = value;
    Changed(false);
}

void TFieldDef::SetSize(int value) {
    size_ = value;
    Changed(false);
}

void TFieldDef::SetPrecision(int value) {
    precision_ = value;
    Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes value) {
    attributes_ = value;
    Changed(false);
}

void TFieldDef::SetRequired(bool value) {
    // Changes a copy and stores it through SetAttributes, so the other attributes are kept and the
    // change is reported once.
    TFieldAttributes a = attributes_;
    if (value)
        a.Include(faRequired);
    else
        a.Exclude(faRequired);
    SetAttributes(a);
}

void TFieldDef::SetInternalCalcField(bool value) {
    internalCalcField_ = value;
    Changed(false);
}

// The caller gets a field already set up from this definition. An unsupported type raises an error
// before anything has to be freed.
TField* TFieldDef::CreateField(TComponent* owner) {
    TField* field = NewFieldOfType(dataType_, owner);
    if (!field) DatabaseErrorFmt(DbText::UnknownFieldType, Name());
    try {
        field->SetFieldName(Name());
        // Only these types take the definition's size; the others keep the size they were created
        // with. The test uses the type the new field reports, not dataType_.
        if (field->DataType() == ftString || field->DataType() == ftFixedChar ||
            field->DataType() == ftBytes || field->DataType() == ftVarBytes || field->DataType() == ftBCD ||
            field->IsBlob())
            field->SetSize(size_);
        field->SetRequired(Required());
        field->SetReadOnly(attributes_.Contains(faReadonly));
        field->SetFieldNo(FieldNo());
        if (internalCalcField_) field->SetFieldKind(fkInternalCalc);
        auto* defs = dynamic_cast<TDefCollection*>(Collection());
        // The field joins the dataset last, once its name, number and kind are set.
        if (defs && defs->DataSet()) field->SetDataSet(defs->DataSet());
    } catch (...) {
        // The caller has not received the pointer yet, so a failed setup must free the field here.
        delete field;
        throw;
    }
    return field;
}

TFieldDefs::TFieldDefs(TDataSet* dataSet, TPersistent* owner)
    : TDefCollection(dataSet, owner, [](TCollection* c) { return new TFieldDef(c); }) {}

TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required) {
    // Checked before an item is added, because SetName itself accepts an empty name.
    if (name.empty()) DatabaseError("Field name missing");
    return AddFilled<TFieldDef>([&](TFieldDef& def) {
        def.SetName(name);
        def.SetDataType(dataType);
        def.SetSize(size);
        def.SetRequired(required);
    });
}

TFieldDef* TFieldDefs::Find(const std::string& name) const {
    auto* def = static_cast<TFieldDef*>(TDefCollection::Find(name));
    if (!def) DatabaseErrorFmt(DbText::FieldNotFound, name);
    return def;
}

void TFieldDefs::Update() {
    // Does nothing without a dataset, as InitFieldDefs is what supplies the definitions.
    if (DataSet()) UpdateDefs([this] { DataSet()->InitFieldDefs(); });
}

// --- index definitions ---

void TIndexDef::Assign(const TPersistent* source) {
    auto* other = dynamic_cast<const TIndexDef*>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // The name goes first: if it is refused as a duplicate, the exception leaves the other values
    // as they were.
    SetName(other->Name());
    fields_ = other->fields_;
    descFields_ = other->descFields_;
    caseInsFields_ = other->caseInsFields_;
    expression_ = other->expression_;
    options_ = other->options_;
    // SetName reports nothing when the name is unchanged, so the other values need their own
    // report.
    Changed(false);
}

void TIndexDef::SetFields(const std::string& value) {
    fields_ = value;
    Changed(false);
}

void TIndexDef::SetDescFields(const std::string& value) {
    descFields_ = value;
    Changed(false);
}

void TIndexDef::SetCaseInsFields(const std::string& value) {
    caseInsFields_ = value;
    Changed(false);
}

void TIndexDef::SetExpression(const std::string& value) {
    expression_ = value;
    Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions value) {
    options_ = value;
    Changed(false);
}

TIndexDefs::TIndexDefs(TDataSet* dataSet, TPersistent* owner)
    : TDefCollection(dataSet, owner, [](TCollection* c) { return new TIndexDef(c); }) {}

TIndexDef* TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
    TIndexDef* def = AddIndexDef();
    // The definition exists before its name is checked, so a refused duplicate must delete it
    // again or a nameless entry would be left behind.
    try {
        def->SetName(name);
        def->SetFields(fields);
        def->SetOptions(options);
    } catch (...) {
        delete def;
        throw;
    }
    return def;
}

TIndexDef* TIndexDefs::Find(const std::string& name) const {
    auto* def = static_cast<TIndexDef*>(TDefCollection::Find(name));
    if (!def) DatabaseErrorFmt(DbText::IndexNotFound, name);
    return def;
}

void TIndexDefs::Update() {
    // Works as for fields, but the refill is UpdateIndexDefs, which does nothing unless the
    // dataset's class overrides it.
    if (DataSet()) UpdateDefs([this] { DataSet()->UpdateIndexDefs(); });
}
