#pragma once

// The root of the class hierarchy: anything a string list or a component may
// own and free through a base pointer.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
    virtual ~TObject() = default;
};
