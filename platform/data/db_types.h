/*
 * Holds the shared vocabulary of the data-access classes: field types, dataset states, fetch
 * results, events and option flags. Options that can be combined travel as a TSet, a 32-bit mask
 * with one bit for each enumerator, so they are copied and compared as plain integers. Several
 * enumerations are used by position or range, which makes the order of their values part of the
 * contract.
 */
#pragma once

#include <cstdint>
#include <initializer_list>

// The enumerations of the data-access classes. The order of TFieldType is
// the one the type mapping tables of the database components index.
enum TFieldType : uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    // IsBlobFieldType tests ftBlob to ftTypedBinary as one range, so a type that is not a BLOB
    // must not be placed between them.
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
};
// Currently 35 + 1 = 36; it sizes the name table, so a type added after ftGuid must become the new
// last value here.
constexpr int FieldTypeCount = ftGuid + 1;

// The text of a field type ("String").
const char* FieldTypeName(TFieldType type);
// True for ftBlob .. ftTypedBinary, ftOraBlob and ftOraClob.
bool IsBlobFieldType(TFieldType type);

enum TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening,
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum TDataAction { daFail, daAbort, daRetry };
// These are separate values and not flags: bmRead | bmWrite is 1, not bmReadWrite.
enum TBlobStreamMode { bmRead = 0, bmWrite = 1, bmReadWrite = 2 };
enum TFieldCharCase : uint8_t { fcNoChange, fcLowerCase, fcUpperCase };

enum TDataEvent {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
};

// Small sets as bit masks of their enumerations.
template <typename E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> items) {
        for (E e : items) bits_ |= Bit(e);
    }
    constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
    // Returns the set itself so that calls can be chained; including a member twice changes
    // nothing.
    constexpr TSet& Include(E e) {
        bits_ |= Bit(e);
        return *this;
    }
    constexpr TSet& Exclude(E e) {
        bits_ &= ~Bit(e);
        return *this;
    }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr uint32_t Bits() const { return bits_; }
    // Compares the masks, so the order in which members were added does not matter.
    constexpr bool operator==(const TSet&) const = default;

private:
    // The enumerator's value is the shift, so it must be below 32. For example, faReadonly (1) and
    // faRequired (2) give 2 | 4 = 6.
    static constexpr uint32_t Bit(E e) { return uint32_t(1) << unsigned(e); }
    uint32_t bits_ = 0;
};

enum TFieldAttribute { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TSet<TFieldAttribute>;

enum TIndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = TSet<TIndexOption>;

enum TResyncModeItem { rmExact, rmCenter };
using TResyncMode = TSet<TResyncModeItem>;

enum TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;

enum TFilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSet<TFilterOption>;
