/*
 * Turns a collection of declared custom functions into byte descriptors, and those into
 * declaration objects. Functions whose names match without regard to case share one result type,
 * held by the first of them and reached through a cached pointer, while each item keeps its own
 * parameters. Update drops the cached pointers so that they are looked up again. Missing types and
 * overlong parameter lists are caught when the descriptors are built, not when a function is
 * declared.
 */
#include "dbengine/components/isam_functions.h"

#include <algorithm>
#include <cstring>

#include "dbengine/components/isam_defs.h"
#include "dbengine/core/component_messages.h"
#include "dbengine/core/engine_hooks.h"
#include "platform/base/string_utils.h"
#include "platform/data/db_errors.h"

namespace {

// The engine type and subtype of a declared type; the BLOB types are 3.
TEngineFieldType EngineTypeOf(TFieldType type) {
    TEngineFieldType t = FieldTypeToEngine(type);
    // The range test relies on the order of TFieldType. The subtype from FieldTypeToEngine is
    // kept.
    if (type >= ftBlob && type <= ftTypedBinary) t.Type = 3;
    return t;
}

}  // namespace

void TIsamFunctionParam::Assign(const TPersistent* source) {
    if (auto* p = dynamic_cast<const TIsamFunctionParam*>(source)) {
        SetDataType(p->DataType());
        return;
    }
    TCollectionItem::Assign(source);
}

void TIsamFunctionParam::SetDataType(TFieldType value) {
    dataType_ = value;
    Changed(false);
}

TIsamFunctionParams::TIsamFunctionParams(TPersistent* owner)
    : TCollection(owner, [](TCollection* c) { return new TIsamFunctionParam(c); }) {}

TIsamFunctionParam* TIsamFunctionParams::AddParam(TFieldType type) {
    auto* p = static_cast<TIsamFunctionParam*>(Add());
    p->SetDataType(type);
    return p;
}

TIsamFunction::TIsamFunction(TCollection* collection) : TCollectionItem(collection), params_(this) {}

void TIsamFunction::Assign(const TPersistent* source) {
    if (auto* f = dynamic_cast<const TIsamFunction*>(source)) {
        // The type is set before the name: on a new, unnamed item it lands in the item itself,
        // whereas after SetName it would overwrite the type of an earlier function of that name.
        SetResultType(f->ResultType());
        SetName(f->Name());
        params_.Assign(&f->Params());
        return;
    }
    TCollectionItem::Assign(source);
}

void TIsamFunction::SetName(const std::string& value) {
    name_ = value;
    Changed(true);
}

TIsamFunction* TIsamFunction::FunctionRef() const {
    if (!ref_) {
        auto* functions = dynamic_cast<TIsamFunctions*>(Collection());
        // Unnamed items are left out of the search, since FindFunction would match them with each
        // other and they would share a type.
        TIsamFunction* first = functions && !name_.empty() ? functions->FindFunction(name_) : nullptr;
        ref_ = first ? first : const_cast<TIsamFunction*>(this);
    }
    return ref_;
}

TFieldType TIsamFunction::ResultType() const {
    TIsamFunction* ref = FunctionRef();
    return ref == this ? resultType_ : ref->resultType_;
}

void TIsamFunction::SetResultType(TFieldType value) {
    FunctionRef()->resultType_ = value;
    Changed(false);
}

TIsamFunctions::TIsamFunctions(TPersistent* owner)
    : TCollection(owner, [](TCollection* c) { return new TIsamFunction(c); }) {}

void TIsamFunctions::Update(TCollectionItem*) {
    // The argument is ignored because renaming one item can change which function comes first for
    // the others.
    for (int i = 0; i < Count(); ++i) Items(i)->ref_ = nullptr;
}

TIsamFunction* TIsamFunctions::AddFunction(const std::string& name, TFieldType resultType) {
    auto* f = static_cast<TIsamFunction*>(Add());
    // With the name set first, the type goes to the first function of that name: adding "foo" as
    // ftString after "Foo" as ftInteger makes both ftString.
    f->SetName(name);
    // A new item of a name already declared shares that one's result type.
    if (resultType != ftUnknown) f->SetResultType(resultType);
    return f;
}

TIsamFunction* TIsamFunctions::FindFunction(const std::string& name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(Items(i)->Name(), name)) return Items(i);
    return nullptr;
}

TIsamFunction* TIsamFunctions::FunctionByName(const std::string& name) const {
    TIsamFunction* f = FindFunction(name);
    if (!f) DatabaseError(ComponentMessage(cmFunctionNotFound, name));
    return f;
}

uint16_t TIsamFunctions::BuildDescriptors(std::vector<TFunctionDescriptor>& descriptors) const {
    descriptors.clear();
    for (int i = 0; i < Count(); ++i) {
        const TIsamFunction* f = Items(i);
        TFunctionDescriptor d{};
        // The length byte and 128 characters fill bytes 0 to 128, so a longer name would run into
        // the result type at 129.
        const std::string name = f->Name().substr(0, 128);
        d[0] = uint8_t(name.size());
        std::memcpy(&d[1], name.data(), name.size());
        const TEngineFieldType result = EngineTypeOf(f->ResultType());
        if (result.Type == 0) DatabaseError(ComponentMessage(cmNoFunctionResultType, f->Name()));
        d[129] = result.Type;
        d[130] = result.Subtype;
        const TIsamFunctionParams& params = f->Params();
        // One byte counts the parameters and the descriptor holds 64 of them:
        // a longer list would be cut short, so it is refused.
        if (params.Count() > MaxFunctionParams)
            DatabaseError("Too many parameters for function '" + f->Name() + "'");
        d[131] = uint8_t(params.Count());
        for (int p = 0; p < params.Count(); ++p) {
            const TEngineFieldType t = EngineTypeOf(params.Items(p)->DataType());
            if (t.Type == 0) DatabaseError(ComponentMessage(cmFunctionParamTypeMissing, f->Name()));
            // Parameter 0 takes bytes 132 and 133, and parameter 63 takes 258 and 259, the last of
            // the 260.
            d[size_t(132 + 2 * p)] = t.Type;
            d[size_t(133 + 2 * p)] = t.Subtype;
        }
        descriptors.push_back(d);
    }
    return uint16_t(descriptors.size());
}

void TIsamFunctions::GetDeclarations(std::vector<std::unique_ptr<TCustomFunctionDecl>>& functions,
                                     int maxCount) const {
    std::vector<TFunctionDescriptor> descriptors;
    // All functions are checked here, so a faulty one raises before anything is added to the list,
    // even if it lies beyond maxCount.
    BuildDescriptors(descriptors);
    for (const TFunctionDescriptor& d : descriptors) {
        // Entries already in the list count too: with 3 present and maxCount 5, two are added.
        if (int(functions.size()) >= maxCount) break;
        auto decl = std::make_unique<TCustomFunctionDecl>();
        decl->Name.assign(reinterpret_cast<const char*>(&d[1]), d[0]);
        decl->ResultType = d[129];
        decl->ResultSubtype = d[130];
        decl->ArgumentCount = d[131];
        decl->ArgumentDecls.assign(d.begin() + 132, d.begin() + 132 + 2 * d[131]);
        functions.push_back(std::move(decl));
    }
}
