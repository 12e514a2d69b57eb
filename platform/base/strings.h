#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/base/object.h"

class TStream;

// How a sorted string list treats an addition equal to an item it holds.
enum TDuplicates { dupIgnore, dupAccept, dupError };

// A list of strings with one object (or integer) per string. `TStrings` is
// the interface that controls and lists share; `TStringList` stores them.
// Texts are UTF-8 in the program; files and streams may hold them in a code
// page (the overloads taking one convert, the others move bytes unchanged).
class TStrings : public TObject {
public:
    ~TStrings() override = default;

    // Storage, given by the derived class. Indexes run 0..Count()-1; an index
    // out of range raises EStringListError.
    virtual int Count() const = 0;
    virtual std::string Get(int index) const = 0;
    virtual void Put(int index, const std::string& s);
    virtual TObject* GetObject(int index) const;
    virtual void PutObject(int index, TObject* object);
    virtual void Insert(int index, const std::string& s) = 0;
    virtual void InsertObject(int index, const std::string& s, TObject* object);
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    virtual void Exchange(int index1, int index2);

    // Adding returns the index of the new (or, in a sorted list that ignores
    // duplicates, of the equal) item.
    virtual int Add(const std::string& s);
    virtual int AddObject(const std::string& s, TObject* object);
    void Append(const std::string& s) { Add(s); }
    void AddStrings(const TStrings& strings);
    void Assign(const TStrings& strings);
    void Move(int curIndex, int newIndex);

    std::string Strings(int index) const { return Get(index); }
    std::string operator[](int index) const { return Get(index); }
    void SetString(int index, const std::string& s) { Put(index, s); }

    // An integer kept in the object slot of an item.
    std::intptr_t GetInteger(int index) const;
    void PutInteger(int index, std::intptr_t value);
    int AddInteger(const std::string& s, std::intptr_t value);

    // Searches compare with `CompareStrings`; -1 when not found.
    virtual int IndexOf(const std::string& s) const;
    int IndexOfName(const std::string& name) const;
    int IndexOfObject(const TObject* object) const;

    // name=value items. Names(i) and ValueFromIndex(i) are empty for an item
    // without the separator. SetValue changes the value of the first item of
    // that name (keeping its spelling) or adds one; an empty value deletes it.
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    void SetValueFromIndex(int index, const std::string& value);
    std::string Values(const std::string& name) const;
    void SetValue(const std::string& name, const std::string& value);
    char NameValueSeparator() const { return nameValueSeparator_; }
    void SetNameValueSeparator(char c) { nameValueSeparator_ = c; }

    // Every item followed by the line break (CR LF unless set otherwise).
    // SetText splits at CR, LF and CR LF; a last line without a break counts.
    std::string Text() const;
    void SetText(std::string_view text);
    const std::string& LineBreak() const { return lineBreak_; }
    void SetLineBreak(std::string_view lineBreak) { lineBreak_ = lineBreak; }

    // Files and streams: bytes unchanged, or converted from/to the code page.
    // A file that cannot be opened raises EFOpenError, a failed write
    // EWriteError; more than 32 MB of text is refused with EReadError. A file
    // that cannot be read leaves the list as it was.
    void LoadFromFile(const std::string& fileName);
    void LoadFromFile(const std::string& fileName, TCodePage codePage);
    void SaveToFile(const std::string& fileName) const;
    void SaveToFile(const std::string& fileName, TCodePage codePage) const;
    void LoadFromStream(TStream& stream);
    void LoadFromStream(TStream& stream, TCodePage codePage);
    void SaveToStream(TStream& stream) const;
    void SaveToStream(TStream& stream, TCodePage codePage) const;

    // Lets a control hold its repaint while many items change.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    // The comparison every search uses; TStrings compares without regard to case.
    virtual int CompareStrings(const std::string& a, const std::string& b) const;

protected:
    virtual void SetUpdateState(bool updating) {}
    void CheckIndex(int index, int count) const;

private:
    std::string lineBreak_ = "\r\n";
    char nameValueSeparator_ = '=';
    int updateCount_ = 0;
};

// Compares two items of a list: < 0, 0 or > 0.
class TStringList;
using TStringListSortCompare = int (*)(const TStringList& list, int index1, int index2);

class TStringList : public TStrings {
public:
    // With ownsObjects the list frees the object of every item it deletes or
    // clears, and all of them when it goes (do not keep integers in such a list).
    explicit TStringList(bool ownsObjects = false) : ownsObjects_(ownsObjects) {}
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;
    ~TStringList() override;

    int Count() const override { return static_cast<int>(items_.size()); }
    std::string Get(int index) const override;
    const std::string& At(int index) const;  // no copy
    void Put(int index, const std::string& s) override;
    TObject* GetObject(int index) const override;
    void PutObject(int index, TObject* object) override;
    void Insert(int index, const std::string& s) override;
    void InsertObject(int index, const std::string& s, TObject* object) override;
    void Delete(int index) override;
    void Clear() override;
    void Exchange(int index1, int index2) override;
    int Add(const std::string& s) override;
    int AddObject(const std::string& s, TObject* object) override;
    int IndexOf(const std::string& s) const override;

    // Binary search of a sorted list: true when found, with index at the
    // first equal item; otherwise index is where the text would go.
    virtual bool Find(const std::string& s, int& index) const;
    // Stable sort by CompareStrings, or by the given comparison.
    virtual void Sort();
    void CustomSort(TStringListSortCompare compare);

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool caseSensitive);
    bool OwnsObjects() const { return ownsObjects_; }
    void SetOwnsObjects(bool ownsObjects) { ownsObjects_ = ownsObjects; }

    // Byte order when case-sensitive; otherwise letters compare without
    // regard to case (all of Unicode, ASCII quickly): "Abc" equals "aBC".
    int CompareStrings(const std::string& a, const std::string& b) const override;

private:
    struct TStringItem {
        std::string FString;
        TObject* FObject = nullptr;
    };
    void InsertItem(int index, const std::string& s, TObject* object);
    void ReleaseObject(TObject* object);

    std::vector<std::unique_ptr<TStringItem>> items_;  // pointers: cheap to shift
    TDuplicates duplicates_ = dupIgnore;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    bool ownsObjects_ = false;
};
