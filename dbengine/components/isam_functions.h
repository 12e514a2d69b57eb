#pragma once

// The declarations of custom functions for filter and SQL expressions, and
// the descriptors the engine takes for them.
//
// Function descriptor (260 bytes, zero-filled):
//   0  129  Name (short string, at most 128 characters)
// 129    1  engine type of the result (3 for the BLOB types)
// 130    1  engine subtype of the result
// 131    1  number of parameters (at most 64; more are refused)
// 132  128  per parameter: engine type and subtype

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/collection.h"
#include "platform/data/db_types.h"

struct TCustomFunctionDecl;

constexpr size_t FunctionDescriptorSize = 260;
constexpr int MaxFunctionParams = 64;
using TFunctionDescriptor = std::array<uint8_t, FunctionDescriptorSize>;

class TIsamFunctionParam : public TCollectionItem {
public:
    explicit TIsamFunctionParam(TCollection* collection) : TCollectionItem(collection) {}
    std::string ClassName() const override { return "TIsamFunctionParam"; }
    void Assign(const TPersistent* source) override;
    TFieldType DataType() const { return dataType_; }
    void SetDataType(TFieldType value);

private:
    TFieldType dataType_ = ftUnknown;
};

class TIsamFunctionParams : public TCollection {
public:
    explicit TIsamFunctionParams(TPersistent* owner);
    std::string ClassName() const override { return "TIsamFunctionParams"; }
    TIsamFunctionParam* Items(int index) const {
        return static_cast<TIsamFunctionParam*>(TCollection::Items(index));
    }
    TIsamFunctionParam* AddParam(TFieldType type);
};

class TIsamFunction : public TCollectionItem {
public:
    explicit TIsamFunction(TCollection* collection);
    std::string ClassName() const override { return "TIsamFunction"; }
    void Assign(const TPersistent* source) override;
    std::string GetDisplayName() const override { return name_.empty() ? ClassName() : name_; }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& value);
    // Read and written through the first function of the same name.
    TFieldType ResultType() const;
    void SetResultType(TFieldType value);
    TIsamFunctionParams& Params() { return params_; }
    const TIsamFunctionParams& Params() const { return params_; }
    void SetParams(const TIsamFunctionParams& value) { params_.Assign(&value); }
    TIsamFunction* FunctionRef() const;

private:
    friend class TIsamFunctions;
    mutable TIsamFunction* ref_ = nullptr;
    std::string name_;
    TFieldType resultType_ = ftUnknown;
    TIsamFunctionParams params_;
};

class TIsamFunctions : public TCollection {
public:
    explicit TIsamFunctions(TPersistent* owner);
    std::string ClassName() const override { return "TIsamFunctions"; }
    TIsamFunction* Items(int index) const { return static_cast<TIsamFunction*>(TCollection::Items(index)); }
    // The reference of item index.
    TIsamFunction* GetItem(int index) const { return Items(index)->FunctionRef(); }
    TIsamFunction* AddFunction(const std::string& name, TFieldType resultType);
    // Names compared without regard to case; nullptr when none.
    TIsamFunction* FindFunction(const std::string& name) const;
    // Raises "Function '%s' not found".
    TIsamFunction* FunctionByName(const std::string& name) const;
    // One descriptor per function in order; a function without a result
    // type, with an untyped parameter or with more than 64 parameters
    // raises (the descriptors made before stay in the list).
    uint16_t BuildDescriptors(std::vector<TFunctionDescriptor>& descriptors) const;
    // The engine's declarations from the descriptors (for its function list).
    void GetDeclarations(std::vector<std::unique_ptr<TCustomFunctionDecl>>& functions, int maxCount) const;

protected:
    void Update(TCollectionItem* item) override;
};
