#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/component.h"

class TCollection;

// An item of a collection. It knows its collection and its place there;
// Changed reports a change of the item (or of the whole collection) to
// the collection, which calls Update unless an update bracket is open.
class TCollectionItem : public TPersistent {
public:
    explicit TCollectionItem(TCollection* collection);
    ~TCollectionItem() override;

    std::string ClassName() const override { return "TCollectionItem"; }
    TCollection* Collection() const { return collection_; }
    int Index() const;
    void SetIndex(int value);
    int ID() const { return id_; }
    // The class name when the item has no name of its own.
    virtual std::string GetDisplayName() const { return ClassName(); }
    std::string DisplayName() const { return GetDisplayName(); }

protected:
    void Changed(bool allItems);

private:
    friend class TCollection;
    TCollection* collection_;
    int id_ = 0;
};

// An owned, ordered list of items made by the item factory given at
// construction (it builds a detached item; Add inserts it once whole).
// Assign copies the items of another collection of the same
// kind, item by item, inside one update bracket.
class TCollection : public TPersistent {
public:
    using TItemFactory = std::function<TCollectionItem*(TCollection*)>;

    TCollection(TPersistent* owner, TItemFactory factory);
    ~TCollection() override;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    std::string ClassName() const override { return "TCollection"; }
    void Assign(const TPersistent* source) override;

    TPersistent* GetOwner() const { return owner_; }
    int Count() const { return int(items_.size()); }
    // Raises EDatabaseError "List index out of bounds (n)" outside 0..Count-1.
    TCollectionItem* Items(int index) const;
    TCollectionItem* Add();
    TCollectionItem* FindItemID(int id) const;
    void Delete(int index);
    void Clear();
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

protected:
    // Called after a change of the item (nullptr: of the whole collection).
    virtual void Update(TCollectionItem* item) {}
    void Changed();

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* item);
    void RemoveItem(TCollectionItem* item);
    TPersistent* owner_;
    TItemFactory factory_;
    std::vector<TCollectionItem*> items_;
    int nextId_ = 0;
    int updateCount_ = 0;
    bool clearing_ = false;
};

// Runs body inside an update bracket of the collection (none when it is
// nullptr); the bracket closes also when body throws, and the exception goes on.
template <class F>
void WithinUpdate(TCollection* collection, F&& body) {
    if (collection) collection->BeginUpdate();
    try {
        body();
    } catch (...) {
        if (collection) collection->EndUpdate();
        throw;
    }
    if (collection) collection->EndUpdate();
}
