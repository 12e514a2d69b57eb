/*
 * Implements a string list in two layers: the base class builds adding, moving, name=value access
 * and text transfer from a few virtual operations, and TStringList stores the items and overrides
 * what it can do directly. Loading reads all bytes, converts them if asked, then splits them into
 * lines that go through the virtual Add, so a sorted list puts each line in its place. Text
 * searches and the default sort use the virtual CompareStrings. Find is a binary search and
 * depends on the items being in that order, which is why inserting at an index or replacing a text
 * is refused while the list is sorted.
 */
#include "platform/base/strings.h"

#include <algorithm>
#include <memory>

#include "platform/base/exceptions.h"
#include "platform/base/streams.h"
#include "platform/base/string_utils.h"

namespace {

// Without regard to case: ASCII letters quickly, any other letters through
// case folding, and texts equal so far by their bytes.
int CompareNoCase(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[i]);
        if (ca == cb) continue;
        // A difference may lie inside a character: "É" (C3 89) and "é" (C3 A9) first differ at
        // their second byte, so the scan steps back to C3 before folding. Everything before that
        // differs at most in ASCII case, so one offset serves both texts and the folded remainders
        // decide the result.
        if (ca >= 0x80 || cb >= 0x80) {
            // back to the start of the character and fold the rest
            size_t start = i;
            while (start > 0 && (static_cast<unsigned char>(a[start]) & 0xC0) == 0x80) --start;
            std::string fa = FoldCase(std::string_view(a).substr(start));
            std::string fb = FoldCase(std::string_view(b).substr(start));
            int c = fa.compare(fb);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        // Lower-casing puts "_" (0x5F) before the letters, while CompareText upper-cases and puts
        // it after them, so the two orders cannot be mixed.
        if (ca >= 'A' && ca <= 'Z') ca += 32;
        if (cb >= 'A' && cb <= 'Z') cb += 32;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Text larger than this is refused rather than loaded line by line.
constexpr std::int64_t MaxTextSize = 32 * 1024 * 1024;

std::string ReadFileBytes(TStream& stream) {
    // Only the bytes from the position on count toward the limit, and they are checked before
    // anything is read.
    if (stream.Size() - stream.Position() > MaxTextSize)
        throw EReadError("Text of more than " + std::to_string(MaxTextSize) + " bytes cannot be loaded");
    return stream.ReadRemaining();
}

}  // namespace

// TStrings

void TStrings::CheckIndex(int index, int count) const {
    if (index < 0 || index >= count)
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

// The object is fetched first because its slot goes with the deleted item. A derived class whose
// Delete frees objects needs its own Put, as TStringList has.
void TStrings::Put(int index, const std::string& s) {
    TObject* object = GetObject(index);
    Delete(index);
    InsertObject(index, s, object);
}

// For lists without object slots: reading gives null and PutObject drops the value, so AddObject
// there keeps just the text.
TObject* TStrings::GetObject(int index) const { return nullptr; }

void TStrings::PutObject(int index, TObject* object) {}

void TStrings::InsertObject(int index, const std::string& s, TObject* object) {
    Insert(index, s);
    PutObject(index, object);
}

void TStrings::Exchange(int index1, int index2) {
    // All four values are read before the first write, since Put at index1 overwrites the text
    // that index2 is to receive.
    std::string s1 = Get(index1), s2 = Get(index2);
    TObject* o1 = GetObject(index1);
    TObject* o2 = GetObject(index2);
    Put(index1, s2);
    PutObject(index1, o2);
    Put(index2, s1);
    PutObject(index2, o1);
}

int TStrings::Add(const std::string& s) {
    int index = Count();
    Insert(index, s);
    return index;
}

int TStrings::AddObject(const std::string& s, TObject* object) {
    // The object goes to the index Add returns, which in an override need not be the end of the
    // list.
    int index = Add(s);
    PutObject(index, object);
    return index;
}

void TStrings::AddStrings(const TStrings& strings) {
    BeginUpdate();
    try {
        for (int i = 0; i < strings.Count(); ++i) AddObject(strings.Get(i), strings.GetObject(i));
    } catch (...) {
        // Without this the update count would stay raised after an exception and
        // SetUpdateState(false) would not be called.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::Assign(const TStrings& strings) {
    // Clearing first would destroy the source when a list is assigned to itself.
    if (&strings == this) return;
    BeginUpdate();
    try {
        Clear();
        lineBreak_ = strings.lineBreak_;
        nameValueSeparator_ = strings.nameValueSeparator_;
        // Object pointers are copied, not the objects, so at most one of the two lists may own
        // them.
        for (int i = 0; i < strings.Count(); ++i) AddObject(strings.Get(i), strings.GetObject(i));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    // Both indexes are checked before anything changes. newIndex is the final position, counted
    // after the removal: moving 0 to 2 in A, B, C leaves B, C and then inserts at 2, giving B, C,
    // A.
    CheckIndex(curIndex, Count());
    CheckIndex(newIndex, Count());
    std::string s = Get(curIndex);
    TObject* object = GetObject(curIndex);
    BeginUpdate();
    try {
        PutObject(curIndex, nullptr);  // the object moves, it is not freed
        Delete(curIndex);
        InsertObject(newIndex, s, object);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

std::intptr_t TStrings::GetInteger(int index) const {
    return reinterpret_cast<std::intptr_t>(GetObject(index));
}

void TStrings::PutInteger(int index, std::intptr_t value) {
    PutObject(index, reinterpret_cast<TObject*>(value));
}

int TStrings::AddInteger(const std::string& s, std::intptr_t value) {
    return AddObject(s, reinterpret_cast<TObject*>(value));
}

int TStrings::IndexOf(const std::string& s) const {
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(Get(i), s) == 0) return i;
    return -1;
}

int TStrings::IndexOfName(const std::string& name) const {
    for (int i = 0; i < Count(); ++i) {
        std::string item = Get(i);
        // The first separator divides the item, so "a=b=c" has the name "a" and the value "b=c".
        // Items without one are skipped.
        size_t sep = item.find(nameValueSeparator_);
        if (sep != std::string::npos && CompareStrings(item.substr(0, sep), name) == 0) return i;
    }
    return -1;
}

int TStrings::IndexOfObject(const TObject* object) const {
    for (int i = 0; i < Count(); ++i)
        if (GetObject(i) == object) return i;
    return -1;
}

std::string TStrings::Names(int index) const {
    std::string item = Get(index);
    size_t sep = item.find(nameValueSeparator_);
    return sep == std::string::npos ? std::string() : item.substr(0, sep);
}

std::string TStrings::ValueFromIndex(int index) const {
    std::string item = Get(index);
    size_t sep = item.find(nameValueSeparator_);
    return sep == std::string::npos ? std::string() : item.substr(sep + 1);
}

void TStrings::SetValueFromIndex(int index, const std::string& value) {
    std::string name = Names(index);
    // An item without the separator has an empty name, so setting "1" on "abc" gives "=1". Put
    // raises if this is a sorted TStringList.
    Put(index, name + nameValueSeparator_ + value);
}

std::string TStrings::Values(const std::string& name) const {
    int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValue(const std::string& name, const std::string& value) {
    int i = IndexOfName(name);
    // An empty value and a missing name read the same through Values, so nothing is stored for an
    // empty one.
    if (value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    if (i < 0)
        Add(name + nameValueSeparator_ + value);
    else
        SetValueFromIndex(i, value);  // the name keeps the list's spelling
}

std::string TStrings::Text() const {
    std::string text;
    int count = Count();
    for (int i = 0; i < count; ++i) {
        // The last item gets a break too, and SetText does not turn it into an extra empty item.
        // An item that itself contains CR or LF comes back as several.
        text += Get(i);
        text += lineBreak_;
    }
    return text;
}

void TStrings::SetText(std::string_view text) {
    BeginUpdate();
    try {
        // The text must not point into this list's own items, because they are freed here before
        // it is read.
        Clear();
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find_first_of("\r\n", start);
            if (end == std::string_view::npos) {
                Add(std::string(text.substr(start)));
                break;
            }
            Add(std::string(text.substr(start, end - start)));
            start = end + 1;
            // CR LF counts as one break: "a\r\n\nb" gives "a", then start skips from 2 to 3, where
            // the lone LF yields an empty item, and then "b". The lineBreak_ setting plays no part
            // in splitting.
            if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TStrings::LoadFromFile(const std::string& fileName, TCodePage codePage) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file, codePage);
}

void TStrings::SaveToFile(const std::string& fileName) const {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

void TStrings::SaveToFile(const std::string& fileName, TCodePage codePage) const {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file, codePage);
}

void TStrings::LoadFromStream(TStream& stream) { SetText(ReadFileBytes(stream)); }

void TStrings::LoadFromStream(TStream& stream, TCodePage codePage) {
    // Reading and conversion finish before SetText clears the list, so an exception from either
    // leaves the items in place.
    SetText(CodePageToUtf8(ReadFileBytes(stream), codePage));
}

void TStrings::SaveToStream(TStream& stream) const {
    std::string text = Text();
    stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

void TStrings::SaveToStream(TStream& stream, TCodePage codePage) const {
    std::string text = Utf8ToCodePage(Text(), codePage);
    stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

void TStrings::BeginUpdate() {
    // Calls nest, and just the outermost pair reaches SetUpdateState.
    if (updateCount_++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
    // A surplus call is ignored, so the count cannot go below zero.
    if (updateCount_ > 0 && --updateCount_ == 0) SetUpdateState(false);
}

int TStrings::CompareStrings(const std::string& a, const std::string& b) const { return CompareNoCase(a, b); }

// TStringList

TStringList::~TStringList() {
    if (ownsObjects_)
        for (auto& item : items_) delete item->FObject;
}

void TStringList::ReleaseObject(TObject* object) {
    if (ownsObjects_) delete object;
}

std::string TStringList::Get(int index) const { return At(index); }

// The reference holds until this item is changed or removed. Inserting or deleting others shifts
// pointers in the vector and leaves the string where it is.
const std::string& TStringList::At(int index) const {
    CheckIndex(index, Count());
    return items_[static_cast<size_t>(index)]->FString;
}

void TStringList::Put(int index, const std::string& s) {
    if (sorted_) throw EStringListError("Operation not allowed on sorted list");
    CheckIndex(index, Count());
    items_[static_cast<size_t>(index)]->FString = s;
}

TObject* TStringList::GetObject(int index) const {
    CheckIndex(index, Count());
    return items_[static_cast<size_t>(index)]->FObject;
}

void TStringList::PutObject(int index, TObject* object) {
    CheckIndex(index, Count());
    // The previous object is not freed, even by an owning list; Move relies on this when it clears
    // the slot before deleting the item.
    items_[static_cast<size_t>(index)]->FObject = object;
}

void TStringList::Insert(int index, const std::string& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int index, const std::string& s, TObject* object) {
    if (sorted_) throw EStringListError("Operation not allowed on sorted list");
    // Unlike CheckIndex, this accepts an index equal to Count(), which appends.
    if (index < 0 || index > Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    InsertItem(index, s, object);
}

// Checks neither index nor order; the callers must have settled both.
void TStringList::InsertItem(int index, const std::string& s, TObject* object) {
    items_.insert(items_.begin() + index, std::make_unique<TStringItem>(TStringItem{s, object}));
}

void TStringList::Delete(int index) {
    CheckIndex(index, Count());
    // The object is freed after its item has left the vector, so a destructor that looks at the
    // list does not find a dangling entry.
    TObject* object = items_[static_cast<size_t>(index)]->FObject;
    items_.erase(items_.begin() + index);
    ReleaseObject(object);
}

void TStringList::Clear() {
    std::vector<std::unique_ptr<TStringItem>> items;
    // The items are taken out first, so the list is already empty while the objects' destructors
    // run.
    items.swap(items_);
    if (ownsObjects_)
        for (auto& item : items) delete item->FObject;
}

void TStringList::Exchange(int index1, int index2) {
    CheckIndex(index1, Count());
    CheckIndex(index2, Count());
    std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
}

int TStringList::Add(const std::string& s) { return AddObject(s, nullptr); }

int TStringList::AddObject(const std::string& s, TObject* object) {
    // This is the append position for an unsorted list, where the duplicates setting has no
    // effect; Find replaces it in a sorted one.
    int index = Count();
    if (sorted_) {
        if (Find(s, index)) {
            // The existing item keeps its own object. The one passed in is neither stored nor
            // freed, so it stays with the caller.
            if (duplicates_ == dupIgnore) return index;
            // When duplicates are accepted, Find gives the first equal item and the loop walks
            // past the rest: adding "b" to a, b, b, c starts at 1 and inserts at 3.
            if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
            // equal items keep the order they came in
            while (index < Count() && CompareStrings(items_[static_cast<size_t>(index)]->FString, s) == 0)
                ++index;
        }
    }
    InsertItem(index, s, object);
    return index;
}

int TStringList::IndexOf(const std::string& s) const {
    if (!sorted_) return TStrings::IndexOf(s);
    int index;
    return Find(s, index) ? index : -1;
}

bool TStringList::Find(const std::string& s, int& index) const {
    int lo = 0, hi = Count();
    // Items before lo are less than s and items from hi on are not, so lo ends at the first equal
    // item or the insertion point. Looking for "d" in a, c, e: mid 1 gives lo 2, mid 2 gives hi 2,
    // and the result is false with index 2.
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (CompareStrings(items_[static_cast<size_t>(mid)]->FString, s) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    index = lo;
    return lo < Count() && CompareStrings(items_[static_cast<size_t>(lo)]->FString, s) == 0;
}

void TStringList::Sort() {
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const std::unique_ptr<TStringItem>& a, const std::unique_ptr<TStringItem>& b) {
                         return CompareStrings(a->FString, b->FString) < 0;
                     });
}

void TStringList::CustomSort(TStringListSortCompare compare) {
    // Another order would break the binary search of a sorted list.
    if (sorted_) return;
    std::vector<int> order(items_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // Indexes are sorted instead of items because the comparison looks items up in the list, which
    // must stay unchanged meanwhile. For b, c, a the order becomes 2, 0, 1, and the items are
    // moved only afterwards, so a comparison that throws leaves the list as it was.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<std::unique_ptr<TStringItem>> sorted;
    sorted.reserve(items_.size());
    for (int i : order) sorted.push_back(std::move(items_[static_cast<size_t>(i)]));
    items_.swap(sorted);
}

void TStringList::SetSorted(bool sorted) {
    if (sorted == sorted_) return;
    // The flag is raised only once the items are in order. Equal items already present stay, and
    // turning sorting off keeps the current order.
    if (sorted) Sort();
    sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
    if (caseSensitive == caseSensitive_) return;
    // Set before sorting because CompareStrings reads it. The order does change: "B" precedes "a"
    // by bytes but follows it without regard to case.
    caseSensitive_ = caseSensitive;
    if (sorted_) Sort();
}

int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
    if (caseSensitive_) {
        int c = a.compare(b);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    return CompareNoCase(a, b);
}
