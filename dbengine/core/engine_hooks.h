#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDataSession;

// The replaceable hooks of the engine object: pairs of user data (the
// component that installed the hook, handed back as the first argument) and
// callback. An empty hook means the engine's default or no action.

template <typename F>
struct THook {
    void* UserData = nullptr;
    F Callback = nullptr;
    explicit operator bool() const { return Callback != nullptr; }
};

// A declared custom function. The component layer fills the records through
// the function-list hook; the expression grammar reads the name, the result
// type and subtype and the argument count.
struct TCustomFunctionDecl {
    std::string Name;  // at most 128 characters
    uint8_t ResultType = 0;
    uint8_t ResultSubtype = 0;
    uint8_t ArgumentCount = 0;
    std::vector<uint8_t> ArgumentDecls;  // the component layer's own layout
};

// A server log record (416 bytes, laid out by the server layer).
using TLogRecord = std::array<uint8_t, 416>;

// Cipher context made by the hook. When it reports a size above 0 the context
// was allocated with malloc and the caller frees it (CryptoFree); with a size of
// 0 the context stays the hook's own.
using TCryptoInitHook = void (*)(void* userData, const uint8_t* key, uint32_t keyLength, void*& outData,
                                 uint32_t& outDataBytes);
using TEncryptBlockHook = void (*)(void* userData, void* context, uint8_t* block);
using TDecryptBlockHook = void (*)(void* userData, void* context, uint8_t* block);
using TCryptoResetHook = void (*)(void* userData, void* context);
// Output allocated with malloc, freed by the caller with free().
using TCompressHook = void (*)(void* userData, const uint8_t* in, uint32_t inBytes, uint8_t level,
                               uint8_t*& out, uint32_t& outBytes);
using TDecompressHook = void (*)(void* userData, const uint8_t* in, uint32_t inBytes, uint8_t*& out,
                                 uint32_t& outBytes);
using TTextIndexFilterHook = void (*)(void* userData, const std::string& tableName,
                                      const std::string& fieldName, std::string& textToIndex);
using TTextIndexTokenFilterHook = void (*)(void* userData, const std::string& tableName,
                                           const std::string& fieldName, const std::string& token,
                                           bool& include);
// Result: a malloc'ed block (the evaluator frees it) and its size; left empty for NULL.
using TCustomFunctionHook = void (*)(void* userData, const std::string& upperName, uint16_t argCount,
                                     const void* fieldDescs, const void* argBlock, uint8_t resultType,
                                     uint32_t& resultSize, void*& resultBuffer);
using TFunctionListHook = void (*)(void* userData,
                                   std::vector<std::unique_ptr<TCustomFunctionDecl>>& functions,
                                   int maxCount);
using TServerNotifyHook = void (*)(void* userData);
using TServerLogEventHook = void (*)(void* userData, const TLogRecord& record);
using TServerLogCountHook = void (*)(void* userData, int32_t& count);
using TServerLogRecordHook = void (*)(void* userData, int32_t n, TLogRecord& record);
using TServerConnectHook = void (*)(void* userData, bool encrypted, const std::string& clientAddress,
                                    void*& sessionData);
using TServerReconnectHook = void (*)(void* userData, bool encrypted, const std::string& clientAddress,
                                      void* sessionData);
using TServerLoginHook = void (*)(void* userData, const std::string& userName, void* sessionData);
using TServerLogoutHook = void (*)(void* userData, void*& sessionData);
using TServerDisconnectHook = void (*)(void* userData, void* sessionData,
                                       const std::string& lastClientAddress);
using TServerScheduledEventHook = void (*)(void* userData, const std::string& eventName, bool& completed);
using TServerProcedureHook = void (*)(void* userData, const std::string& sessionName, TDataSession* session,
                                      std::string& outParams, std::string& outResult,
                                      const std::string& inParams, const std::string& procedureName);

struct THooks {
    THook<TCryptoInitHook> CryptoInit;
    THook<TEncryptBlockHook> EncryptBlock;
    THook<TDecryptBlockHook> DecryptBlock;
    THook<TCryptoResetHook> CryptoReset;
    THook<TCompressHook> Compress;
    THook<TDecompressHook> Decompress;
    THook<TTextIndexFilterHook> TextIndexFilter;
    THook<TTextIndexTokenFilterHook> TextIndexTokenFilter;
    THook<TCustomFunctionHook> CustomFunction;
    THook<TFunctionListHook> FunctionList;
    THook<TServerNotifyHook> ServerStart;
    THook<TServerNotifyHook> ServerStop;
    THook<TServerLogEventHook> ServerLogEvent;
    THook<TServerLogCountHook> ServerLogCount;
    THook<TServerLogRecordHook> ServerLogRecord;
    THook<TServerConnectHook> ServerConnect;
    THook<TServerReconnectHook> ServerReconnect;
    THook<TServerLoginHook> ServerLogin;
    THook<TServerLogoutHook> ServerLogout;
    THook<TServerDisconnectHook> ServerDisconnect;
    THook<TServerScheduledEventHook> ServerScheduledEvent;
    THook<TServerProcedureHook> ServerProcedure;
};
