/*
 * Converts lists of statement or procedure parameters to a sequence of items and back, over two
 * carriers: connection messages and a flat string. ReadBlock and WriteBlock hold the item order
 * and leave moving one item to a callback, so a layout change belongs in both of them and reaches
 * all four public functions. Definitions come ahead of the values, because the width of each value
 * item follows from its definition.
 */
#include "dbengine/server/parameter_block.h"

#include <cstring>
#include <functional>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/wire_format.h"
#include "dbengine/expr/type_codes.h"

namespace {

// Reads a block through `exact`, which fills exactly the given bytes from
// the next item.
std::vector<TParameterValue> ReadBlock(const std::function<void(void*, uint32_t)>& exact) {
    uint8_t word[2];
    exact(word, 2);
    const uint16_t count = LoadLE<uint16_t>(word);
    if (count > MaxParameters) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    std::vector<TParameterValue> parameters(count);
    for (auto& p : parameters) {
        exact(p.Definition.Bytes.data(), uint32_t(p.Definition.Bytes.size()));
        // The type is tested before the second loop derives a width from it.
        if (!IsEngineDataTypeCode(p.Definition.GetDataType())) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    }
    uint32_t blobs = 0;
    uint64_t total = 0;
    for (auto& p : parameters) {
        const bool blob = p.Definition.GetDataType() == dtBlob;
        const uint32_t size = blob ? 8 : p.Definition.GetPhysicalSize();
        // The extra byte is the leading flag: a BLOB gets 8 + 1 = 9 bytes, with its length at
        // offset 1.
        p.Value.resize(size_t(size) + 1);
        exact(p.Value.data(), uint32_t(p.Value.size()));
        if (!blob) continue;
        // With MaxParameters at 1024, the 1024th BLOB raises the error.
        if (++blobs > MaxParameters - 1) RaiseEngineError(ISAM_REMOTEINVREQUEST);
        const uint32_t length = LoadLE<uint32_t>(p.Value.data() + 1);
        // The 64-bit sum cannot wrap, and it is tested before the bytes are allocated.
        total += length;
        if (total > wire::MaxBodyLength) RaiseEngineError(ISAM_REMOTEINVREQUEST);
        p.Blob.resize(length);
        exact(p.Blob.data(), length);
    }
    return parameters;
}

void WriteBlock(const std::vector<TParameterValue>& parameters,
                const std::function<void(const void*, uint32_t)>& item) {
    uint8_t word[2];
    StoreLE<uint16_t>(word, uint16_t(parameters.size()));
    item(word, 2);
    for (const auto& p : parameters) item(p.Definition.Bytes.data(), uint32_t(p.Definition.Bytes.size()));
    for (const auto& p : parameters) {
        item(p.Value.data(), uint32_t(p.Value.size()));
        if (p.Definition.GetDataType() == dtBlob) item(p.Blob.data(), uint32_t(p.Blob.size()));
    }
}

}  // namespace

std::vector<TParameterValue> ReadParameterBlock(TMessageReader& r) {
    return ReadBlock([&r](void* to, uint32_t size) { r.ReadExact(to, size); });
}

void WriteParameterBlock(TMessageWriter& w, const std::vector<TParameterValue>& parameters) {
    WriteBlock(parameters, [&w](const void* bytes, uint32_t size) { w.WriteItem(bytes, size); });
}

std::string FlattenParameterBlock(const std::vector<TParameterValue>& parameters) {
    std::string flat;
    WriteBlock(parameters, [&flat](const void* bytes, uint32_t size) {
        uint8_t length[4];
        StoreLE<uint32_t>(length, size);
        flat.append(reinterpret_cast<const char*>(length), 4);
        if (size) flat.append(static_cast<const char*>(bytes), size);
    });
    return flat;
}

std::vector<TParameterValue> UnflattenParameterBlock(const std::string& flat) {
    // An empty string means no parameters; a written block with none is 6 bytes, 4 of length and 2
    // of count.
    if (flat.empty()) return {};
    size_t at = 0;
    return ReadBlock([&](void* to, uint32_t size) {
        // The offset never passes the end, so the unsigned subtractions cannot wrap.
        if (flat.size() - at < 4) RaiseEngineError(ISAM_UNCOMPRESS);
        const uint32_t length = LoadLE<uint32_t>(reinterpret_cast<const uint8_t*>(flat.data() + at));
        if (length != size || flat.size() - at - 4 < length) RaiseEngineError(ISAM_UNCOMPRESS);
        if (size) std::memcpy(to, flat.data() + at + 4, size);
        at += 4 + size_t(size);
    });
}
