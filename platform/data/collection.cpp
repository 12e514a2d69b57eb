/*
 * Keeps an ordered list of items and each item's pointer back to it in step. An item enters
 * through InsertItem and leaves through RemoveItem, which its own destructor calls, so deleting an
 * item is enough to take it out of the list. Insertions, removals and moves end in a change
 * report, which reaches the virtual Update only while updateCount_ is zero; BeginUpdate and
 * EndUpdate thus fold many changes into one report.
 */
#include "platform/data/collection.h"

#include <algorithm>

#include "platform/base/conversions.h"
#include "platform/data/db_errors.h"

TCollectionItem::TCollectionItem(TCollection* collection) : collection_(nullptr) {
    if (collection) collection->InsertItem(this);
}

TCollectionItem::~TCollectionItem() {
    if (collection_) collection_->RemoveItem(this);
}

int TCollectionItem::Index() const {
    if (!collection_) return -1;
    auto& items = collection_->items_;
    return int(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(int value) {
    int current = Index();
    if (current < 0 || value < 0 || value == current) return;
    auto& items = collection_->items_;
    // A place past the end means the last one: with 3 items, 9 becomes 2.
    if (value >= int(items.size())) value = int(items.size()) - 1;
    items.erase(items.begin() + current);
    items.insert(items.begin() + value, this);
    Changed(true);
}

void TCollectionItem::Changed(bool allItems) {
    if (collection_ && collection_->updateCount_ == 0) collection_->Update(allItems ? nullptr : this);
}

TCollection::TCollection(TPersistent* owner, TItemFactory factory)
    : owner_(owner), factory_(std::move(factory)) {}

TCollection::~TCollection() {
    // Keeps the count above zero so that the removals below cause no Update; the derived part is
    // already destroyed here.
    updateCount_ = 1;
    while (!items_.empty()) delete items_.back();
}

void TCollection::Assign(const TPersistent* source) {
    auto* other = dynamic_cast<const TCollection*>(source);
    if (!other || other->ClassName() != ClassName()) {
        TPersistent::Assign(source);
        return;
    }
    WithinUpdate(this, [&] {
        Clear();
        for (TCollectionItem* item : other->items_) Add()->Assign(item);
    });
}

TCollectionItem* TCollection::Items(int index) const {
    if (index < 0 || index >= int(items_.size())) DatabaseErrorFmt(DbText::ListIndexError, IntToStr(index));
    return items_[size_t(index)];
}

TCollectionItem* TCollection::Add() {
    // The item joins the collection only once it is whole, so an Update of
    // a derived collection never sees an item still being built.
    TCollectionItem* item = factory_(nullptr);
    // A factory may have built the item straight into this collection; inserting it again would
    // list it twice and free it twice.
    if (item->collection_ != this) InsertItem(item);
    return item;
}

TCollectionItem* TCollection::FindItemID(int id) const {
    for (TCollectionItem* item : items_)
        if (item->id_ == id) return item;
    return nullptr;
}

void TCollection::Delete(int index) { delete Items(index); }

void TCollection::Clear() {
    if (items_.empty()) return;
    BeginUpdate();
    while (!items_.empty()) delete items_.back();
    EndUpdate();
}

void TCollection::EndUpdate() {
    if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TCollection::Changed() {
    if (updateCount_ == 0) Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* item) {
    items_.push_back(item);
    item->collection_ = this;
    // Ids go on counting after deletions: once items 0 to 2 are gone, the next gets 3.
    item->id_ = nextId_++;
    Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it != items_.end()) items_.erase(it);
    item->collection_ = nullptr;
    Changed();
}
