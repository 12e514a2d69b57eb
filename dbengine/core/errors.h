#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/base/exceptions.h"
#include "platform/data/db_errors.h"

// Engine error codes. Every engine failure leaves the engine as an
// EIsamEngineError raised through TDataEngine::RaiseError with one of these
// codes and up to nine context strings.

constexpr uint16_t ISAM_NONE = 0;
constexpr uint16_t ISAM_BOF = 8705;
constexpr uint16_t ISAM_EOF = 8706;
constexpr uint16_t ISAM_KEYORRECDELETED = 8708;
constexpr uint16_t ISAM_NOCURRREC = 8709;
constexpr uint16_t ISAM_RECNOTFOUND = 8710;
constexpr uint16_t ISAM_ENDOFBLOB = 8711;
constexpr uint16_t ISAM_HEADERCORRUPT = 8961;
constexpr uint16_t ISAM_FILECORRUPT = 8962;
constexpr uint16_t ISAM_MEMOCORRUPT = 8963;
constexpr uint16_t ISAM_INDEXCORRUPT = 8965;
constexpr uint16_t ISAM_READERR = 9217;
constexpr uint16_t ISAM_WRITEERR = 9218;
constexpr uint16_t ISAM_RECTOOBIG = 9477;
constexpr uint16_t ISAM_TABLEFULL = 9479;
constexpr uint16_t ISAM_DATABASEFULL = 9480;
constexpr uint16_t ISAM_INTERNALLIMIT = 9482;
constexpr uint16_t ISAM_INDEXLIMIT = 9487;
constexpr uint16_t ISAM_FLDLIMIT = 9492;
constexpr uint16_t ISAM_OPENBLOBLIMIT = 9494;
constexpr uint16_t ISAM_BLOBLIMIT = 9498;
constexpr uint16_t ISAM_KEYVIOL = 9729;
constexpr uint16_t ISAM_MINVALERR = 9730;
constexpr uint16_t ISAM_MAXVALERR = 9731;
constexpr uint16_t ISAM_REQDERR = 9732;
constexpr uint16_t ISAM_OUTOFRANGE = 9985;
constexpr uint16_t ISAM_PRIMARYKEYREDEFINE = 9993;
constexpr uint16_t ISAM_INVALIDBLOBOFFSET = 9998;
constexpr uint16_t ISAM_INVALIDFLDTYPE = 10000;
constexpr uint16_t ISAM_INVALIDVCHKSTRUCT = 10006;
constexpr uint16_t ISAM_INDEXNAMEREQUIRED = 10010;
constexpr uint16_t ISAM_INVALIDPASSWORD = 10015;
constexpr uint16_t ISAM_INVALIDINDEXNAME = 10022;
constexpr uint16_t ISAM_INVALIDIDXDESC = 10023;
constexpr uint16_t ISAM_INVALIDKEY = 10026;
constexpr uint16_t ISAM_INDEXEXISTS = 10027;
constexpr uint16_t ISAM_INVALIDBLOBLEN = 10029;
constexpr uint16_t ISAM_INVALIDBLOBHANDLE = 10030;
constexpr uint16_t ISAM_TABLEOPEN = 10031;
constexpr uint16_t ISAM_INVALIDFIELDNAME = 10038;
constexpr uint16_t ISAM_NOSUCHFILTER = 10050;
constexpr uint16_t ISAM_INVALIDFILTER = 10051;
constexpr uint16_t ISAM_LOCKREADLOCK = 10221;
constexpr uint16_t ISAM_LOCKREADUNLOCK = 10222;
constexpr uint16_t ISAM_LOCKWRITELOCK = 10223;
constexpr uint16_t ISAM_LOCKWRITEUNLOCK = 10224;
constexpr uint16_t ISAM_READLOCK = 10225;
constexpr uint16_t ISAM_READUNLOCK = 10226;
constexpr uint16_t ISAM_WRITELOCK = 10227;
constexpr uint16_t ISAM_WRITEUNLOCK = 10228;
constexpr uint16_t ISAM_TRANSLOCK = 10229;
constexpr uint16_t ISAM_TRANSUNLOCK = 10230;
constexpr uint16_t ISAM_LOCKED = 10241;
constexpr uint16_t ISAM_UNLOCKFAILED = 10242;
constexpr uint16_t ISAM_NEEDEXCLACCESS = 10253;
constexpr uint16_t ISAM_RECLOCKFAILED = 10258;
constexpr uint16_t ISAM_NOTSUFFTABLERIGHTS = 10498;
constexpr uint16_t ISAM_NOTABLOB = 10753;
constexpr uint16_t ISAM_OSENOENT = 11010;
constexpr uint16_t ISAM_OSEMFILE = 11012;
constexpr uint16_t ISAM_OSEACCES = 11013;
constexpr uint16_t ISAM_OSEBADF = 11014;
constexpr uint16_t ISAM_OSENOMEM = 11016;
constexpr uint16_t ISAM_OSENODEV = 11023;
constexpr uint16_t ISAM_OSENOTSAM = 11025;
constexpr uint16_t ISAM_OSUNKNOWN = 11047;
constexpr uint16_t ISAM_REMOTECOMMLOST = 11276;
constexpr uint16_t ISAM_REMOTEENCRYPTREQ = 11277;
constexpr uint16_t ISAM_REMOTEUNKNOWN = 11279;
constexpr uint16_t ISAM_REMOTECONNECT = 11280;
constexpr uint16_t ISAM_REMOTENOLOGIN = 11281;
constexpr uint16_t ISAM_REMOTEMAXCONNECT = 11282;
constexpr uint16_t ISAM_REMOTEADDRESSBLOCK = 11283;
constexpr uint16_t ISAM_REMOTECALLBACK = 11284;  // a server asks the client for a callback
constexpr uint16_t ISAM_REMOTECALLBACKERR = 11285;
constexpr uint16_t ISAM_REMOTEVERSION = 11286;
constexpr uint16_t ISAM_REMOTEINVLOGIN = 11287;
constexpr uint16_t ISAM_REMOTENOTAUTH = 11288;
constexpr uint16_t ISAM_REMOTENOTADMIN = 11289;
constexpr uint16_t ISAM_REMOTEINVUSER = 11290;
constexpr uint16_t ISAM_REMOTENOUSER = 11291;
constexpr uint16_t ISAM_REMOTEDUPUSER = 11292;
constexpr uint16_t ISAM_REMOTEINVDB = 11293;
constexpr uint16_t ISAM_REMOTENODB = 11294;
constexpr uint16_t ISAM_REMOTEDUPDB = 11295;
constexpr uint16_t ISAM_REMOTEINVDBUSER = 11296;
constexpr uint16_t ISAM_REMOTENODBUSER = 11297;
constexpr uint16_t ISAM_REMOTEDUPDBUSER = 11298;
constexpr uint16_t ISAM_REMOTEINVREQUEST = 11308;
constexpr uint16_t ISAM_IMPORTERROR = 11309;
constexpr uint16_t ISAM_EXPORTERROR = 11310;
constexpr uint16_t ISAM_LOADSTREAMERROR = 11312;
constexpr uint16_t ISAM_SAVESTREAMERROR = 11313;
constexpr uint16_t ISAM_INTRANS = 11314;
constexpr uint16_t ISAM_BADBACKUPSIG = 11315;
constexpr uint16_t ISAM_SQLPARSE = 11949;
constexpr uint16_t ISAM_OLDVERSION = 12035;
constexpr uint16_t ISAM_BADSIGNATURE = 12036;
constexpr uint16_t ISAM_SEARCHCOLREQD = 12292;
constexpr uint16_t ISAM_TABLEEXISTS = 13060;
constexpr uint16_t ISAM_COMPRESS = 15001;
constexpr uint16_t ISAM_UNCOMPRESS = 15002;
constexpr uint16_t ISAM_CANNOTLOADLDDRV = 15878;

// The codes 11299 to 11307 (procedure, procedure user and event errors of the
// server) carry a text but no name.

// The nine context strings of an engine error, in their fixed order.
struct TErrorContext {
    std::string ServerAddress{};  // 1
    std::string UserName{};       // 2
    std::string DatabaseName{};   // 3
    std::string TableName{};      // 4
    std::string FieldName{};      // 5
    std::string IndexName{};      // 6
    std::string Message{};        // 7: parser, filter, server or import message
    std::string ProcedureName{};  // 8
    std::string EventName{};      // 9

    static constexpr int Count = 9;
    // Context i, 0-based (0 server address ... 8 event name).
    const std::string& operator[](int i) const;
    std::string& operator[](int i);
};

// The engine's exception, a database error of the data-access layer, so that
// catching EDatabaseError or Exception catches it too. Its message is "ISAM Engine Error # " + code +
// " " + the catalogue text of the code filled with the context strings.
class EIsamEngineError : public EDatabaseError {
public:
    EIsamEngineError(uint16_t code, int32_t osError, int32_t socketError, TErrorContext context);

    uint16_t ErrorCode() const { return code_; }
    int32_t OSError() const { return osError_; }
    int32_t SocketError() const { return socketError_; }
    const TErrorContext& Context() const { return context_; }
    // The text after the "ISAM Engine Error # <code> " prefix.
    std::string ErrorText() const;

private:
    uint16_t code_;
    int32_t osError_;
    int32_t socketError_;
    TErrorContext context_;
};

// The catalogue text of a code with its placeholders filled from the context
// (for 11047 the first placeholder takes the OS error number);
// "An unknown error occurred" for a code without a text.
std::string FormatEngineErrorMessage(uint16_t code, const TErrorContext& context, int32_t osError);

// Symbolic name of a code ("ISAM_BOF"), empty when the code has none.
const char* EngineErrorName(uint16_t code);

// Name of a remote request code ("REQUEST_LOGIN"), empty when it has none.
const char* EngineRequestName(uint16_t code);

// Table format versions 0..6 and their texts ("1.00" ... "4.00").
bool IsKnownTableVersionByte(uint8_t version);
const char* TableVersionText(uint8_t version);  // empty for other values

// The code an exception carries: its own for an engine error, 11047 (unknown
// operating-system error) for anything else.
uint16_t EngineErrorCodeOf(const std::exception& e);
uint16_t EngineErrorCodeOf(std::exception_ptr e);
