/*
 * Builds a tree of owned components and tells its members when others come and go. An owner passes
 * a Notification down through its children, while components in different trees register with each
 * other through FreeNotification, and the destructor works off that list before it frees the
 * children. Loading ends in two passes: csReading is cleared over the whole tree, then Loaded is
 * called on its members.
 */
#include "platform/data/component.h"

#include <algorithm>

#include "platform/base/string_utils.h"
#include "platform/data/db_errors.h"

void TPersistent::Assign(const TPersistent* source) {
    if (source) {
        source->AssignTo(this);
        return;
    }
    AssignError(nullptr);
}

// The source gets the first say through its AssignTo; reaching this default means it knows no way
// to copy into dest, so dest raises the error.
void TPersistent::AssignTo(TPersistent* dest) const { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
    throw EConvertError(FormatText(DbText::AssignError, source ? source->ClassName() : "nil", ClassName()));
}

TComponent::TComponent(TComponent* owner) {
    if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    Destroying();
    // Tell every component that asked for it that this one goes.
    while (!freeNotifies_.empty()) {
        TComponent* other = freeNotifies_.back();
        freeNotifies_.pop_back();
        // Drops the back registration first, so the other component keeps no pointer to this one
        // once it is gone.
        other->RemoveFreeNotification(this);
        other->Notification(this, opRemove);
    }
    DestroyComponents();
    if (owner_) owner_->RemoveComponent(this);
}

void TComponent::Destroying() { state_.Include(csDestroying); }

void TComponent::SetName(const std::string& name) { name_ = name; }

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (TComponent* c : components_)
        if (!name.empty() && SameText(c->Name(), name)) return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
    // A component has one owner at a time; leaving the old one first keeps it from being freed
    // twice.
    if (component->owner_) component->owner_->RemoveComponent(component);
    components_.push_back(component);
    component->owner_ = this;
    if (state_.Contains(csDesigning)) component->SetDesigning(true);
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
    Notification(component, opRemove);
    auto it = std::find(components_.begin(), components_.end(), component);
    if (it != components_.end()) components_.erase(it);
    component->owner_ = nullptr;
}

void TComponent::AnnounceToOwner() {
    if (owner_) owner_->Notification(this, opInsert);
}

void TComponent::FreeNotification(TComponent* component) {
    if (!component || component == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
        freeNotifies_.push_back(component);
        // Registration is mutual, so whichever goes first tells the other; the search above ends
        // the recursion on the way back.
        component->FreeNotification(this);
    }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    auto it = std::find(freeNotifies_.begin(), freeNotifies_.end(), component);
    if (it != freeNotifies_.end()) {
        freeNotifies_.erase(it);
        component->RemoveFreeNotification(this);
    }
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    if (operation == opRemove && component) RemoveFreeNotification(component);
    // A copy: a notified component may free others.
    std::vector<TComponent*> owned = components_;
    for (TComponent* c : owned)
        if (std::find(components_.begin(), components_.end(), c) != components_.end())
            c->Notification(component, operation);
}

void TComponent::Loaded() { state_.Exclude(csLoading); }

void TComponent::SetLoadingState(bool on) {
    if (on) {
        state_.Include(csLoading).Include(csReading);
    } else {
        state_.Exclude(csReading);
    }
    for (TComponent* c : components_) c->SetLoadingState(on);
}

void TComponent::BeginLoading() { SetLoadingState(true); }

void TComponent::EndLoading() {
    SetLoadingState(false);
    // The list grows while it is walked, which puts owners before the components they own. It is
    // complete before the first Loaded runs.
    std::vector<TComponent*> all{this};
    for (size_t i = 0; i < all.size(); ++i)
        for (TComponent* c : all[i]->components_) all.push_back(c);
    for (TComponent* c : all) c->Loaded();
}

void TComponent::SetDesigning(bool value) {
    if (value)
        state_.Include(csDesigning);
    else
        state_.Exclude(csDesigning);
    for (TComponent* c : components_) c->SetDesigning(value);
}

void TComponent::DestroyComponents() {
    while (!components_.empty()) {
        TComponent* c = components_.back();
        // Taken out before the delete, so the child's destructor finds no owner and does not call
        // back here.
        RemoveComponent(c);
        delete c;
    }
}
