#pragma once

#include <string>
#include <vector>

#include "platform/base/object.h"
#include "platform/data/db_types.h"

// Objects that can copy themselves from another: Assign asks the source to
// AssignTo this object, which by default raises EConvertError
// "Cannot assign a <source class> to a <destination class>".
class TPersistent : public TObject {
public:
    virtual std::string ClassName() const { return "TPersistent"; }
    virtual void Assign(const TPersistent* source);

protected:
    virtual void AssignTo(TPersistent* dest) const;
    [[noreturn]] void AssignError(const TPersistent* source) const;
};

enum TOperation { opInsert, opRemove };

enum TComponentStateItem { csLoading, csReading, csWriting, csDestroying, csDesigning };
using TComponentState = TSet<TComponentStateItem>;

// A component with an owner: the owner frees the components it owns when
// it goes. Insertions into and removals from an owner are announced to the
// owner and to every component it owns (Notification); a component may ask
// another, not owned by the same owner, for a notice of its destruction
// (FreeNotification). Because a base constructor runs before the derived
// part exists, a derived class that others must recognise on insertion calls
// AnnounceToOwner at the end of its constructor.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* owner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::string ClassName() const override { return "TComponent"; }

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    virtual void SetName(const std::string& name);
    int ComponentCount() const { return int(components_.size()); }
    TComponent* Components(int index) const { return components_.at(size_t(index)); }
    TComponent* FindComponent(const std::string& name) const;
    const TComponentState& ComponentState() const { return state_; }

    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

    // Reading from a stored description: ComponentState holds csLoading and
    // csReading from BeginLoading until EndLoading, which calls Loaded on
    // this component and every component it owns.
    void BeginLoading();
    void EndLoading();
    void SetDesigning(bool value);
    // Frees the owned components, last first.
    void DestroyComponents();

    int Tag = 0;

protected:
    virtual void Notification(TComponent* component, TOperation operation);
    virtual void Loaded();
    // Sets csDestroying; derived destructors call it before their own work.
    void Destroying();
    void AnnounceToOwner();

private:
    void SetLoadingState(bool on);
    TComponent* owner_ = nullptr;
    std::string name_;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
    TComponentState state_;
};
