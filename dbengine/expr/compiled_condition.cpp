/*
 * Turns the expression tree of a condition into a tree of small nodes that answers true or false
 * for a record. TCompiler walks the tokens once and builds logical nodes, null tests and
 * comparisons of a column with a constant; whatever it cannot handle goes to a
 * TExpressionEvaluator for that subtree. IsTrue then walks the nodes for each record. Nodes point
 * into the token tree, so it must outlive the condition. Comparisons write to scratch members of
 * their node, so one condition must not be evaluated by two threads at once.
 */
#include "dbengine/expr/compiled_condition.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dbengine/core/collation.h"
#include "dbengine/core/data_types.h"
#include "dbengine/expr/evaluation_core.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"

namespace {

// Types that ValueAsLargeInt widens to 64 bits, so column and constant may differ in width and
// still compare by value.
bool IsPlainIntegerType(std::uint8_t t) {
    return t == dtInteger || t == dtSmallInt || t == dtWord || t == dtLargeInt;
}

template <typename T>
int Order(T a, T b) {
    // A NaN is neither less nor greater, so it yields 0.
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool Holds(std::uint8_t op, int cmp) {
    switch (op) {
    case eopEqual: return cmp == 0;
    case eopNotEqual: return cmp != 0;
    case eopGreater: return cmp > 0;
    case eopLess: return cmp < 0;
    case eopGreaterEqual: return cmp >= 0;
    case eopLessEqual: return cmp <= 0;
    default: return false;
    }
}

bool IsLogical(const TExpToken* node, std::uint8_t op) {
    // The operator is taken modulo 128, as in Compile, so the top bit does not matter when
    // operators are matched. A null node is simply not logical.
    return node && node->Kind == etkBinary && node->Operator % 128 == op;
}

}  // namespace

// One node of the compiled condition. Kind decides which members count, and the default Never
// makes an untouched node answer false.
struct TCompiledCondition::TNode {
    enum TKind : std::uint8_t { Never, Always, All, Any, Not, NullTest, Compare, Evaluate } Kind = Never;
    // How Compare reads and compares the field (see the design note).
    enum TPath : std::uint8_t { Integer, Float, Day, Stamp, Boolean, Text, Token } Path = Token;
    std::vector<std::unique_ptr<TNode>> Operands;
    // A field starts with one flag byte, 0 meaning NULL, and its value of Size bytes follows from
    // the second byte.
    TCompiledField Field;
    std::uint8_t Op = 0;
    bool WantNull = false;   // NullTest: IS NULL (else IS NOT NULL)
    bool NullHolds = false;  // Compare: the answer for a NULL field
    // Holds the constant for the Integer, Day and Boolean paths; FloatValue does so for Float and
    // Stamp.
    std::int64_t IntegerValue = 0;
    double FloatValue = 0;
    std::string TextValue;
    std::int32_t Locale = 0;
    std::vector<char> text;  // the field's text, zero-terminated
    // The token path: the column's value node as the reader fills it, the
    // constant, and the comparison's result.
    bool ColumnLeft = true;
    // Borrowed from the expression tree, not owned; the token path reads it again for each record.
    const TExpToken* Constant = nullptr;
    TExpressionHolder Column, Result;
    std::unique_ptr<TExpressionEvaluator> Evaluator;

    const std::uint8_t* FieldAt(const std::uint8_t* record) const {
        // A field with its own buffer ignores the record. The data pointer is fetched anew each
        // time, so the vector may be refilled or reallocated between records. An empty buffer or a
        // missing record gives nullptr, which the callers treat as NULL.
        if (Field.Buffer) return Field.Buffer->empty() ? nullptr : Field.Buffer->data() + Field.Offset;
        return record ? record + Field.Offset : nullptr;
    }

    // The evaluator's comparison of the column read from at (nullptr: NULL).
    bool CompareTokens(const std::uint8_t* at) {
        TExpToken& column = *Column.get();
        // The capacity covers the field's bytes, so the copy below fits even when the column token
        // declares a smaller size.
        const std::int32_t size = std::max({column.Size, Field.Size, 16});
        column.SetCapacity(size);
        // Clears the previous record's value, so a shorter one leaves no old bytes behind and a
        // NULL is compared with zero bytes.
        std::memset(column.Value(), 0, std::size_t(size));
        if (at) std::memcpy(column.Value(), at + 1, std::size_t(Field.Size));
        column.IsNull = !at || at[0] == 0 ? 1 : 0;
        // Keeps the operands in their original order, so an operator such as less-than needs no
        // mirroring when the constant stands on the left.
        const TExpToken* left = ColumnLeft ? &column : Constant;
        const TExpToken* right = ColumnLeft ? Constant : &column;
        EvaluateBinaryOperator(Op, left, right, Result.get(), Locale);
        // A NULL result counts as false; its value bytes are not read.
        return !Result->IsNull && GetValue<std::uint16_t>(Result.get()) != 0;
    }

    int CompareText(const std::uint8_t* value) {
        // Text that fills the whole field may have no terminator, so the search stops at
        // Field.Size. The scratch buffer is one byte longer, which keeps text[n] in range when n
        // equals Field.Size.
        const std::size_t n = strnlen(reinterpret_cast<const char*>(value), std::size_t(Field.Size));
        std::memcpy(text.data(), value, n);
        text[n] = 0;
        // Without a locale the bytes decide. Order reduces strcmp's result, of which only the sign
        // is defined, to -1, 0 or 1.
        if (Locale == 0) return Order(std::strcmp(text.data(), TextValue.c_str()), 0);
        return CompareLocaleStrings(Locale, text.data(), TextValue.c_str(), false, 0);
    }

    bool CompareField(const std::uint8_t* at) {
        // The caller must have ruled out NULL. The value starts one byte after the flag and so may
        // be unaligned, which is why the cases copy it with memcpy instead of casting the pointer.
        const std::uint8_t* value = at + 1;
        switch (Path) {
        case Integer: return Holds(Op, Order(ValueAsLargeInt(Field.DataType, value), IntegerValue));
        case Float: {
            double v;
            std::memcpy(&v, value, 8);
            return Holds(Op, Order(v, FloatValue));
        }
        case Day: {
            std::int32_t v;
            std::memcpy(&v, value, 4);
            return Holds(Op, Order<std::int64_t>(v, IntegerValue));
        }
        case Stamp: {
            double v;
            std::memcpy(&v, value, 8);
            return Holds(Op, Order<long double>(v, FloatValue));
        }
        case Boolean: {
            std::uint16_t v;
            std::memcpy(&v, value, 2);
            // Any nonzero word is true, so 1 and 65535 count as equal.
            return Holds(Op, (v != 0) == (IntegerValue != 0) ? 0 : 1);
        }
        case Text: return Holds(Op, CompareText(value));
        default: return CompareTokens(at);
        }
    }

    bool IsTrue(const std::uint8_t* record) {
        switch (Kind) {
        case All:
            // Stops at the first false operand, and Any at the first true one. Without operands
            // All is true and Any false, so an IN list with no items matches no record.
            for (auto& operand : Operands)
                if (!operand->IsTrue(record)) return false;
            return true;
        case Any:
            for (auto& operand : Operands)
                if (operand->IsTrue(record)) return true;
            return false;
        case Not: return !Operands[0]->IsTrue(record);
        case NullTest: {
            const std::uint8_t* at = FieldAt(record);
            return (!at || at[0] == 0) == WantNull;
        }
        case Compare: {
            const std::uint8_t* at = FieldAt(record);
            // NULL is answered from the value worked out once in Leaf, so CompareField always gets
            // a field with a value.
            if (!at || at[0] == 0) return NullHolds;
            return CompareField(at);
        }
        case Evaluate: return Evaluator->IsTrue(const_cast<std::uint8_t*>(record));
        case Always: return true;
        default: return false;
        }
    }

    // Whether nothing below is left to the evaluator.
    bool Pure() const {
        if (Kind == Evaluate) return false;
        // Leaves have no operands and pass trivially, so a single Evaluate node at any depth makes
        // the whole branch impure.
        return std::all_of(Operands.begin(), Operands.end(), [](const auto& o) { return o->Pure(); });
    }
};

namespace {

using TNode = TCompiledCondition::TNode;

// Builds the nodes and is then dropped. It keeps the placer by reference, so the placer must live
// at least as long as the compiling.
class TCompiler {
public:
    TCompiler(const TFieldPlacer& placer, void* readerObject, std::int32_t locale, ColumnValueReader reader)
        : placer_(placer), readerObject_(readerObject), locale_(locale), reader_(reader) {}

    // Zero exactly when nothing is left to the evaluator. Otherwise it is no count of remaining
    // nodes: a NOT over an operand that cannot be compiled adds one for the operand and one for
    // the NOT that replaces it.
    std::int32_t Generic = 0;

    std::unique_ptr<TNode> Compile(const TExpToken* node) {
        auto n = std::make_unique<TNode>();
        if (!node) return n;  // a missing operand reads as NULL: false
        const std::uint8_t op = node->Operator % 128;
        if (IsLogical(node, eopAnd) || IsLogical(node, eopOr)) {
            // A chain of one operator along the left operands, right
            // operands first, as the evaluator walks it.
            n->Kind = op == eopAnd ? TNode::All : TNode::Any;
            // For (a AND b) AND c the operands become c, b, a. Following the left side in a loop
            // keeps the recursion flat for long chains, at this stage and in IsTrue.
            const TExpToken* at = node;
            for (;;) {
                n->Operands.push_back(Compile(at->Right));
                if (!IsLogical(at->Left, op)) break;
                at = at->Left;
            }
            n->Operands.push_back(Compile(at->Left));
            return n;
        }
        if (node->Kind == etkUnary && op == eopNot) {
            auto operand = Compile(node->Left);
            // NOT reads the operand's value bytes whatever its null flag:
            // only a compiled operand is sure to give no NULL.
            if (!operand->Pure()) return Evaluate(node);
            n->Kind = TNode::Not;
            n->Operands.push_back(std::move(operand));
            return n;
        }
        if (node->Kind == etkUnary && (op == eopIsNull || op == eopIsNotNull)) {
            // Only a directly stored column can be tested by its flag byte; IS NULL of an
            // expression needs the evaluator.
            if (!Place(node->Left, n->Field)) return Evaluate(node);
            n->Kind = TNode::NullTest;
            n->WantNull = op == eopIsNull;
            return n;
        }
        // Relies on the comparison operators lying together between eopEqual and eopLessEqual.
        if (node->Kind == etkBinary && op >= eopEqual && op <= eopLessEqual) {
            // Leaf changes nothing but Field before it fails, so the same node can be tried again
            // with the sides swapped.
            if (IsConstant(node->Right) && Leaf(*n, node->Left, op, node->Right, true)) return n;
            if (IsConstant(node->Left) && Leaf(*n, node->Right, op, node->Left, false)) return n;
            return Evaluate(node);
        }
        if (node->Kind == etkPredicate) return Predicate(node, op);
        // The result is read as a 16-bit boolean, hence the demand for two bytes. A NULL constant
        // becomes Never.
        if (node->Kind == etkConstant && node->Value() && node->Capacity() >= 2) {
            // What preparing made of a condition no row can change.
            n->Kind = !node->IsNull && GetValue<std::uint16_t>(node) != 0 ? TNode::Always : TNode::Never;
            return n;
        }
        return Evaluate(node);
    }

private:
    static bool IsConstant(const TExpToken* node) { return node && node->Kind == etkConstant; }

    bool Place(const TExpToken* column, TCompiledField& field) const {
        // On refusal the caller falls back to the evaluator. Blobs and fields without a size are
        // refused even when the placer found them.
        if (!column || column->Kind != etkColumn || !placer_(*column, field)) return false;
        return field.Size > 0 && field.DataType != dtBlob;
    }

    std::unique_ptr<TNode> Evaluate(const TExpToken* node) {
        ++Generic;
        auto n = std::make_unique<TNode>();
        n->Kind = TNode::Evaluate;
        n->Evaluator = std::make_unique<TExpressionEvaluator>(node, readerObject_, locale_, reader_);
        return n;
    }

    // IN lists and BETWEEN of a column with constants.
    std::unique_ptr<TNode> Predicate(const TExpToken* node, std::uint8_t op) {
        const TExpToken* value = node->GetArgument(0);
        auto n = std::make_unique<TNode>();
        if (op == eopInList || op == eopNotInList) {
            n->Kind = TNode::Any;
            for (std::size_t i = 1; i < node->ArgumentCount(); ++i) {
                const TExpToken* item = node->GetArgument(i);
                if (!item) continue;  // the evaluator skips it too
                auto equal = std::make_unique<TNode>();
                // One item that is no constant sends the whole predicate to the evaluator; the
                // nodes built so far are thrown away.
                if (!IsConstant(item) || !Leaf(*equal, value, eopEqual, item, true)) return Evaluate(node);
                n->Operands.push_back(std::move(equal));
            }
        } else if (op == eopBetween || op == eopNotBetween) {
            const TExpToken* low = node->GetArgument(1);
            const TExpToken* high = node->GetArgument(2);
            auto above = std::make_unique<TNode>(), below = std::make_unique<TNode>();
            // x BETWEEN 1 AND 10 becomes x >= 1 and x <= 10, so both bounds belong to the range.
            if (!IsConstant(low) || !IsConstant(high) || !Leaf(*above, value, eopGreaterEqual, low, true) ||
                !Leaf(*below, value, eopLessEqual, high, true))
                return Evaluate(node);
            n->Kind = TNode::All;
            n->Operands.push_back(std::move(above));
            n->Operands.push_back(std::move(below));
        } else {
            return Evaluate(node);
        }
        if (op == eopInList || op == eopBetween) return n;
        // NOT IN and NOT BETWEEN reuse the positive form under a Not node. That form holds only
        // Compare nodes, so it is always pure, as Compile demands of the operand of NOT.
        auto negated = std::make_unique<TNode>();
        negated->Kind = TNode::Not;
        negated->Operands.push_back(std::move(n));
        return negated;
    }

    // A comparison of a column with a constant (columnLeft: the column is
    // the left operand).
    bool Leaf(TNode& n, const TExpToken* column, std::uint8_t op, const TExpToken* constant,
              bool columnLeft) {
        // Fails only when the column cannot be placed. From here on the comparison is accepted, at
        // worst on the token path.
        if (!Place(column, n.Field)) return false;
        n.Kind = TNode::Compare;
        n.Op = op;
        n.Locale = locale_;
        n.ColumnLeft = columnLeft;
        n.Constant = constant;
        n.Column.reset(NewResultNode(column));
        n.Result.reset(AcquireExpToken());
        n.Result->DataType = dtBoolean;
        n.Result->SetDataSize(2);
        // Compares NULL with the constant once, through the evaluator's own rules. Operator,
        // locale, operand order, constant and both scratch tokens must be set before this call
        // because CompareTokens uses them all.
        n.NullHolds = n.CompareTokens(nullptr);
        n.Path = TNode::Token;
        const std::uint8_t ct = n.Field.DataType, kt = constant->DataType;
        // These cases stay on the token path: the constant on the left, a stored field whose type
        // differs from the column's, or a NULL constant. The typed paths below assume the column
        // is on the left and the constant has a value.
        if (!columnLeft || column->DataType != ct || constant->IsNull || !constant->Value()) return true;
        const std::uint8_t* value = constant->Value();
        if (IsPlainIntegerType(ct) && IsPlainIntegerType(kt)) {
            n.Path = TNode::Integer;
            n.IntegerValue = ValueAsLargeInt(kt, value);
        } else if (ct == dtFloat && kt == dtFloat) {
            n.Path = TNode::Float;
            n.FloatValue = GetValue<double>(constant);
        } else if (ct == kt && (ct == dtDate || ct == dtTime)) {
            n.Path = TNode::Day;
            n.IntegerValue = GetValue<std::int32_t>(constant);
        } else if (ct == kt && ct == dtTimestamp) {
            n.Path = TNode::Stamp;
            n.FloatValue = GetValue<double>(constant);
        } else if (ct == kt && ct == dtBoolean) {
            n.Path = TNode::Boolean;
            n.IntegerValue = GetValue<std::uint16_t>(constant);
        } else if (ct == kt && ct == dtString && constant->DataType == dtString) {
            n.Path = TNode::Text;
            n.TextValue = TextOf(constant);
            // One byte more than the field, for the terminator CompareText adds.
            n.text.assign(std::size_t(n.Field.Size) + 1, 0);
        }
        return true;
    }

    const TFieldPlacer& placer_;
    void* readerObject_;
    std::int32_t locale_;
    ColumnValueReader reader_;
};

}  // namespace

TCompiledCondition::TCompiledCondition(const TExpToken* tree, const TFieldPlacer& placer, void* readerObject,
                                       std::int32_t locale, ColumnValueReader reader) {
    TCompiler compiler(placer, readerObject, locale, reader);
    // Compile returns a node on every path, even for a null tree, so root_ is set once this line
    // is done. The count is complete only after it, which is why generic_ is read next.
    root_ = compiler.Compile(tree);
    generic_ = compiler.Generic;
}

// Defined here, where TNode is a complete type, so that the owned nodes can be destroyed.
TCompiledCondition::~TCompiledCondition() = default;

bool TCompiledCondition::IsTrue(const std::uint8_t* record) { return root_->IsTrue(record); }
