#pragma once

#include <functional>
#include <string>

#include "platform/data/collection.h"
#include "platform/data/db_types.h"

class TDataSet;
class TField;

// A collection item with a name, unique within a definition collection.
class TNamedItem : public TCollectionItem {
public:
    using TCollectionItem::TCollectionItem;
    std::string ClassName() const override { return "TNamedItem"; }
    const std::string& Name() const { return name_; }
    // Raises "Duplicate name '%s' in %s" when another item of the collection
    // has that name (without regard to case), except while the collection
    // is being refilled by its dataset.
    void SetName(const std::string& value);
    std::string GetDisplayName() const override { return name_; }

private:
    std::string name_;
};

// The definitions of a dataset: searched by name, marked up to date by the
// dataset, and reporting every change to the dataset (DefChanged).
class TDefCollection : public TCollection {
public:
    TDefCollection(TDataSet* dataSet, TPersistent* owner, TItemFactory factory);
    std::string ClassName() const override { return "TDefCollection"; }

    TDataSet* DataSet() const { return dataSet_; }
    bool Updated() const { return updated_; }
    void SetUpdated(bool value) { updated_ = value; }
    // The item of that name (without regard to case), or nullptr.
    TNamedItem* Find(const std::string& name) const;
    int IndexOf(const std::string& name) const;
    // When not up to date: runs the refill inside an update bracket (as an
    // internal update, so names are not checked) and marks it up to date.
    void UpdateDefs(const std::function<void()>& refill);
    bool InternalUpdating() const { return internalUpdateCount_ > 0; }

protected:
    void Update(TCollectionItem* item) override;
    // Adds a new definition of type T and fills it inside an update bracket;
    // a definition whose filling fails is removed again, and the bracket
    // closes either way.
    template <class T, class F>
    T* AddFilled(F&& fill) {
        BeginUpdate();
        T* def = static_cast<T*>(TCollection::Add());
        try {
            fill(*def);
        } catch (...) {
            delete def;
            EndUpdate();
            throw;
        }
        EndUpdate();
        return def;
    }

private:
    TDataSet* dataSet_;
    bool updated_ = false;
    int internalUpdateCount_ = 0;
};

class TFieldDef : public TNamedItem {
public:
    explicit TFieldDef(TCollection* collection) : TNamedItem(collection) {}
    std::string ClassName() const override { return "TFieldDef"; }
    void Assign(const TPersistent* source) override;

    TFieldType DataType() const { return dataType_; }
    void SetDataType(TFieldType value);
    int Size() const { return size_; }
    void SetSize(int value);
    int Precision() const { return precision_; }
    void SetPrecision(int value);
    TFieldAttributes Attributes() const { return attributes_; }
    void SetAttributes(TFieldAttributes value);
    bool Required() const { return attributes_.Contains(faRequired); }
    void SetRequired(bool value);
    // The stored number, or the position + 1 when none was stored.
    int FieldNo() const { return fieldNo_ > 0 ? fieldNo_ : Index() + 1; }
    void SetFieldNo(int value) { fieldNo_ = value; }
    bool InternalCalcField() const { return internalCalcField_; }
    void SetInternalCalcField(bool value);
    bool HasChildDefs() const { return false; }

    // A field object of the type's default class for the dataset.
    TField* CreateField(TComponent* owner);

private:
    TFieldType dataType_ = ftUnknown;
    int size_ = 0;
    int precision_ = 0;
    TFieldAttributes attributes_;
    int fieldNo_ = 0;
    bool internalCalcField_ = false;
};

class TFieldDefs : public TDefCollection {
public:
    TFieldDefs(TDataSet* dataSet, TPersistent* owner);
    std::string ClassName() const override { return "TFieldDefs"; }
    TFieldDef* Items(int index) const { return static_cast<TFieldDef*>(TCollection::Items(index)); }
    TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }
    TFieldDef* Add(const std::string& name, TFieldType dataType, int size = 0, bool required = false);
    // Raises "Field '%s' not found".
    TFieldDef* Find(const std::string& name) const;
    // Brings the definitions up to date from the dataset (InitFieldDefs).
    void Update();
};

class TIndexDef : public TNamedItem {
public:
    explicit TIndexDef(TCollection* collection) : TNamedItem(collection) {}
    std::string ClassName() const override { return "TIndexDef"; }
    void Assign(const TPersistent* source) override;

    const std::string& Fields() const { return fields_; }
    void SetFields(const std::string& value);
    const std::string& DescFields() const { return descFields_; }
    void SetDescFields(const std::string& value);
    const std::string& CaseInsFields() const { return caseInsFields_; }
    void SetCaseInsFields(const std::string& value);
    const std::string& Expression() const { return expression_; }
    void SetExpression(const std::string& value);
    TIndexOptions Options() const { return options_; }
    void SetOptions(TIndexOptions value);

private:
    std::string fields_, descFields_, caseInsFields_, expression_;
    TIndexOptions options_;
};

class TIndexDefs : public TDefCollection {
public:
    TIndexDefs(TDataSet* dataSet, TPersistent* owner);
    std::string ClassName() const override { return "TIndexDefs"; }
    TIndexDef* Items(int index) const { return static_cast<TIndexDef*>(TCollection::Items(index)); }
    TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }
    TIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options);
    // Raises "Index '%s' not found".
    TIndexDef* Find(const std::string& name) const;
    // Brings the definitions up to date from the dataset (UpdateIndexDefs).
    void Update();
};
