/*
 * Reads and writes length-prefixed short strings, and checks or stamps the header at the start of
 * a table file. StampTableHeader stores the version and signature digest that
 * CheckTableHeaderSignature later looks for, while CheckHeaderWritten catches files that are too
 * short or hold zeros alone. Both checks return quietly on success and raise an engine error
 * otherwise. Without an engine, no digest is stamped and none is accepted.
 */
#include "dbengine/tables/table_format.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/engine.h"

std::string GetShortString(const uint8_t* at, int32_t maxLength) {
    int32_t n = std::min<int32_t>(at[0], maxLength);
    return std::string(reinterpret_cast<const char*>(at + 1), size_t(n));
}

void SetShortString(uint8_t* at, int32_t maxLength, const std::string& text) {
    size_t n = std::min(text.size(), size_t(maxLength));
    // Clears the whole field so that nothing of a longer earlier text remains: "XY" written over
    // "ABCDE" leaves the length 2, the two letters and zeros.
    std::memset(at, 0, size_t(maxLength) + 1);
    at[0] = uint8_t(n);
    std::memcpy(at + 1, text.data(), n);
}

void CheckTableHeaderSignature(const uint8_t* header, const std::string& tableName,
                               const std::string& databaseName) {
    TErrorContext context;
    context.TableName = tableName;
    context.DatabaseName = databaseName;
    uint8_t version = header[HeaderVersionOffset];
    if (version != TableFormatVersion)
        RaiseEngineError(TDataEngine::IsKnownTableVersion(version) ? ISAM_OLDVERSION : ISAM_BADSIGNATURE,
                         context);
    TDataEngine* engine = DataEngine();
    if (!engine || !engine->IsAcceptedSignatureDigest(header + HeaderSignatureOffset))
        RaiseEngineError(ISAM_BADSIGNATURE, context);
}

void CheckHeaderWritten(int64_t fileSize, int64_t headerSize, const uint8_t* header,
                        const std::string& tableName, const std::string& databaseName) {
    bool written = fileSize >= headerSize;
    if (written && header)
        written = std::any_of(header, header + headerSize, [](uint8_t b) { return b != 0; });
    if (written) return;
    TErrorContext context;
    context.TableName = tableName;
    context.DatabaseName = databaseName;
    context.Message = "The table's files were never written whole (its creation was cut short)";
    RaiseEngineError(ISAM_HEADERCORRUPT, context);
}

void StampTableHeader(uint8_t* header) {
    header[HeaderVersionOffset] = TableFormatVersion;
    if (TDataEngine* engine = DataEngine())
        std::memcpy(header + HeaderSignatureOffset, engine->SignatureDigest().data(), 16);
}
