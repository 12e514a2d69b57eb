/*
 * Maps numeric engine codes to message texts and symbolic names, and builds the engine's exception
 * from them. Constant tables sorted by code are searched by bisection. A message template names,
 * for each placeholder, the field of TErrorContext that fills it, so the formatter needs no
 * knowledge of single errors. EIsamEngineError formats its message once at construction and keeps
 * code, context and system error, from which the text can be made again. The functions at the end
 * go the other way, from a caught exception back to a code.
 */
#include "dbengine/core/errors.h"

#include <algorithm>
#include <iterator>

namespace {

// Lies outside the context indexes 0 to 8, so it cannot be mistaken for a field of TErrorContext.
// The formatter must test for it before indexing the context, whose operator would answer 100 with
// EventName.
constexpr int kOsErrorRole = 100;

// One catalogue row. Adding a message means placing the row at its sorted position and listing one
// role for each placeholder, in the order in which the placeholders appear in the text. For 9729
// the roles 5 and 3 put the index name first and the table name second.
struct TErrorEntry {
    uint16_t code;
    // May be empty: the rows 11299 to 11307 have a text but no symbolic name.
    const char* name;
    // Only the two characters %s are a placeholder. The text does not go through printf, so other
    // format codes would appear literally.
    const char* text;
    // Says how many roles are valid. It cannot be told from the array, because unused slots are
    // zero and 0 is itself a role, the server address.
    int roleCount;
    // Three slots are the limit for a message; a template with a fourth placeholder needs a larger
    // array.
    int roles[3];  // context index per placeholder, kOsErrorRole for the OS error
};

// The engine message catalogue, sorted by code.
const TErrorEntry kErrors[] = {
    {8705, "ISAM_BOF", "Beginning of table '%s' unexpectedly encountered", 1, {3}},
    {8706, "ISAM_EOF", "End of table '%s' unexpectedly encountered", 1, {3}},
    {8708,
     "ISAM_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table '%s'",
     1,
     {3}},
    {8709, "ISAM_NOCURRREC", "No current record in the table '%s'", 1, {3}},
    {8710, "ISAM_RECNOTFOUND", "Record not found in the table '%s'", 1, {3}},
    {8711, "ISAM_ENDOFBLOB", "End of BLOB field in the table '%s' reached prematurely", 1, {3}},
    {8961, "ISAM_HEADERCORRUPT", "Header information corrupt in the table '%s'", 1, {3}},
    {8962, "ISAM_FILECORRUPT", "Data record buffers corrupt in the table '%s'", 1, {3}},
    {8963, "ISAM_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", 1, {3}},
    {8965, "ISAM_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", 1, {3}},
    {9217, "ISAM_READERR", "Error reading from the table '%s'", 1, {3}},
    {9218, "ISAM_WRITEERR", "Error writing to the table '%s'", 1, {3}},
    {9477, "ISAM_RECTOOBIG", "Maximum record size exceeded in the table '%s'", 1, {3}},
    {9479, "ISAM_TABLEFULL", "The table '%s' is full and cannot contain any more data", 1, {3}},
    {9480, "ISAM_DATABASEFULL", "The database '%s' is full and cannot contain any more tables", 1, {2}},
    {9482, "ISAM_INTERNALLIMIT", "Too many filters defined for the table '%s'", 1, {3}},
    {9487,
     "ISAM_INDEXLIMIT",
     "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an "
     "index exceeded in the table '%s'",
     1,
     {3}},
    {9492,
     "ISAM_FLDLIMIT",
     "Maximum or minimum limits on number of fields exceeded in the table '%s'",
     1,
     {3}},
    {9494, "ISAM_OPENBLOBLIMIT", "Too many BLOBs opened in the table '%s'", 1, {3}},
    {9498,
     "ISAM_BLOBLIMIT",
     "Too many BLOB fields or invalid BLOB block size specified for the table '%s'",
     1,
     {3}},
    {9729, "ISAM_KEYVIOL", "Duplicate key found in the index '%s' of the table '%s'", 2, {5, 3}},
    {9730,
     "ISAM_MINVALERR",
     "The value for the field '%s' in the table '%s' is below the minimum allowable value",
     2,
     {4, 3}},
    {9731,
     "ISAM_MAXVALERR",
     "The value for the field '%s' in the table '%s' is above the maximum allowable value",
     2,
     {4, 3}},
    {9732, "ISAM_REQDERR", "A value must be provided for the field '%s' in the table '%s'", 2, {4, 3}},
    {9985, "ISAM_OUTOFRANGE", "Invalid field number or name '%s' specified for the table '%s'", 2, {4, 3}},
    {9993,
     "ISAM_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table '%s' and cannot be added again",
     1,
     {3}},
    {9998, "ISAM_INVALIDBLOBOFFSET", "Invalid BLOB offset into the table '%s' specified", 1, {3}},
    {10000,
     "ISAM_INVALIDFLDTYPE",
     "Invalid field definition specified for the field '%s' in the table '%s'",
     2,
     {4, 3}},
    {10006,
     "ISAM_INVALIDVCHKSTRUCT",
     "Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'",
     2,
     {4, 3}},
    {10010,
     "ISAM_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table '%s'",
     1,
     {3}},
    {10015, "ISAM_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", 1, {3}},
    {10022,
     "ISAM_INVALIDINDEXNAME",
     "Invalid secondary index name '%s' specified for the table '%s'",
     2,
     {5, 3}},
    {10023,
     "ISAM_INVALIDIDXDESC",
     "Invalid field number '%s' specified in the index '%s' for the table '%s'",
     3,
     {4, 5, 3}},
    {10026, "ISAM_INVALIDKEY", "Invalid key size specified in the index '%s' for the table '%s'", 2, {5, 3}},
    {10027, "ISAM_INDEXEXISTS", "The secondary index '%s' already exists for the table '%s'", 2, {5, 3}},
    {10029, "ISAM_INVALIDBLOBLEN", "Invalid BLOB length in the table '%s'", 1, {3}},
    {10030, "ISAM_INVALIDBLOBHANDLE", "Invalid BLOB handle for the table '%s' specified", 1, {3}},
    {10031, "ISAM_TABLEOPEN", "The table '%s' is already in use", 1, {3}},
    {10038,
     "ISAM_INVALIDFIELDNAME",
     "Invalid or duplicate field name '%s' specified for the table '%s'",
     2,
     {4, 3}},
    {10050, "ISAM_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", 1, {3}},
    {10051, "ISAM_INVALIDFILTER", "Filter error for the table '%s' - '%s'", 2, {3, 6}},
    {10221, "ISAM_LOCKREADLOCK", "Cannot read lock the lock file for the database '%s'", 1, {2}},
    {10222, "ISAM_LOCKREADUNLOCK", "Cannot read unlock the lock file for the database '%s'", 1, {2}},
    {10223, "ISAM_LOCKWRITELOCK", "Cannot write lock the lock file for the database '%s'", 1, {2}},
    {10224, "ISAM_LOCKWRITEUNLOCK", "Cannot write unlock the lock file for the database '%s'", 1, {2}},
    {10225, "ISAM_READLOCK", "Cannot read lock the table '%s'", 1, {3}},
    {10226, "ISAM_READUNLOCK", "Cannot read unlock the table '%s'", 1, {3}},
    {10227, "ISAM_WRITELOCK", "Cannot write lock the table '%s'", 1, {3}},
    {10228, "ISAM_WRITEUNLOCK", "Cannot write unlock the table '%s'", 1, {3}},
    {10229, "ISAM_TRANSLOCK", "Transaction cannot lock the database '%s'", 1, {2}},
    {10230, "ISAM_TRANSUNLOCK", "Transaction cannot unlock the database '%s'", 1, {2}},
    {10241, "ISAM_LOCKED", "Cannot lock the table '%s'", 1, {3}},
    {10242, "ISAM_UNLOCKFAILED", "Cannot unlock the table or record in the table '%s'", 1, {3}},
    {10253, "ISAM_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", 1, {3}},
    {10258, "ISAM_RECLOCKFAILED", "Cannot lock record in the table '%s'", 1, {3}},
    {10498,
     "ISAM_NOTSUFFTABLERIGHTS",
     "Insufficient rights to the table '%s', a password is required",
     1,
     {3}},
    {10753, "ISAM_NOTABLOB", "Invalid BLOB field '%s' specified for the table '%s'", 2, {4, 3}},
    {11010, "ISAM_OSENOENT", "Table '%s' does not exist", 1, {3}},
    {11012,
     "ISAM_OSEMFILE",
     "Too many operating system files open while attempting to open the table '%s'",
     1,
     {3}},
    {11013, "ISAM_OSEACCES", "Access denied to table '%s'", 1, {3}},
    {11014, "ISAM_OSEBADF", "Invalid operating system file handle for the table '%s'", 1, {3}},
    {11016,
     "ISAM_OSENOMEM",
     "There is insufficient operating system memory available for the current operation",
     0,
     {}},
    {11023, "ISAM_OSENODEV", "Access denied to logical operating system device for the table '%s'", 1, {3}},
    {11025, "ISAM_OSENOTSAM", "The table '%s' has been moved", 1, {3}},
    {11047,
     "ISAM_OSUNKNOWN",
     "An unknown operating system error %s occurred with the table '%s'",
     2,
     {kOsErrorRole, 3}},
    {11276, "ISAM_REMOTECOMMLOST", "The connection to the database server at '%s' has been lost", 1, {0}},
    {11277, "ISAM_REMOTEENCRYPTREQ", "The database server at '%s' requires an encrypted connection", 1, {0}},
    {11279,
     "ISAM_REMOTEUNKNOWN",
     "An unknown error ('%s') occurred with the connection to the database server at '%s', please check the "
     "server log",
     2,
     {6, 0}},
    {11280,
     "ISAM_REMOTECONNECT",
     "A connection to the database server at '%s' cannot be established",
     1,
     {0}},
    {11281,
     "ISAM_REMOTENOLOGIN",
     "A connection to the database server at '%s' cannot be established, the server is not accepting new "
     "logins",
     1,
     {0}},
    {11282,
     "ISAM_REMOTEMAXCONNECT",
     "A connection to the database server at '%s' cannot be established, the maximum number of connections "
     "has been reached",
     1,
     {0}},
    {11283,
     "ISAM_REMOTEADDRESSBLOCK",
     "A connection to the database server at '%s' cannot be established, the client address is blocked",
     1,
     {0}},
    {11285,
     "ISAM_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at '%s'",
     1,
     {0}},
    {11286,
     "ISAM_REMOTEVERSION",
     "A call to the database server at '%s' failed, the client engine version does not match the server",
     1,
     {0}},
    {11287,
     "ISAM_REMOTEINVLOGIN",
     "A connection to the database server at '%s' cannot be established, the login information provided is "
     "invalid",
     1,
     {0}},
    {11288,
     "ISAM_REMOTENOTAUTH",
     "The user '%s' is not authorized to perform this operation with the database '%s' on the database "
     "server at '%s'",
     3,
     {1, 2, 0}},
    {11289,
     "ISAM_REMOTENOTADMIN",
     "The user '%s' is not authorized to perform administration functions on the database server at '%s'",
     2,
     {1, 0}},
    {11290, "ISAM_REMOTEINVUSER", "The user name is either invalid or blank", 0, {}},
    {11291, "ISAM_REMOTENOUSER", "The user '%s' does not exist on the database server at '%s'", 2, {1, 0}},
    {11292, "ISAM_REMOTEDUPUSER", "The user '%s' already exists on the database server at '%s'", 2, {1, 0}},
    {11293, "ISAM_REMOTEINVDB", "The database name or directory is either invalid or blank", 0, {}},
    {11294, "ISAM_REMOTENODB", "The database '%s' does not exist on the database server at '%s'", 2, {2, 0}},
    {11295, "ISAM_REMOTEDUPDB", "The database '%s' already exists on the database server at '%s'", 2, {2, 0}},
    {11296, "ISAM_REMOTEINVDBUSER", "The database user name is either invalid or blank", 0, {}},
    {11297,
     "ISAM_REMOTENODBUSER",
     "The database user '%s' does not exist for the database '%s' on the database server at '%s'",
     3,
     {1, 2, 0}},
    {11298,
     "ISAM_REMOTEDUPDBUSER",
     "The database user '%s' already exists for the database '%s' on the database server at '%s'",
     3,
     {1, 2, 0}},
    {11299, "", "The procedure name is either invalid or blank", 0, {}},
    {11300, "", "The procedure '%s' does not exist on the database server at '%s'", 2, {7, 0}},
    {11301, "", "The procedure '%s' already exists on the database server at '%s'", 2, {7, 0}},
    {11302, "", "The procedure user name is either invalid or blank", 0, {}},
    {11303,
     "",
     "The procedure user '%s' does not exist for the database '%s' on the database server at '%s'",
     3,
     {1, 7, 0}},
    {11304,
     "",
     "The procedure user '%s' already exists for the database '%s' on the database server at '%s'",
     3,
     {1, 7, 0}},
    {11305, "", "The event name is either invalid or blank", 0, {}},
    {11306, "", "The event '%s' does not exist on the database server at '%s'", 2, {8, 0}},
    {11307, "", "The event '%s' already exists on the database server at '%s'", 2, {8, 0}},
    {11308,
     "ISAM_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at '%s'",
     1,
     {0}},
    {11309, "ISAM_IMPORTERROR", "An error occurred during the import into the table '%s' - '%s'", 2, {3, 6}},
    {11310, "ISAM_EXPORTERROR", "An error occurred during the export from the table '%s' - '%s'", 2, {3, 6}},
    {11312,
     "ISAM_LOADSTREAMERROR",
     "An error occurred during the loading of a stream into the table '%s' - '%s'",
     2,
     {3, 6}},
    {11313,
     "ISAM_SAVESTREAMERROR",
     "An error occurred during the saving of the table '%s' to a stream - '%s'",
     2,
     {3, 6}},
    {11314, "ISAM_INTRANS", "The table '%s' is involved in a transaction", 1, {3}},
    {11315, "ISAM_BADBACKUPSIG", "The backup file is invalid", 0, {}},
    {11949, "ISAM_SQLPARSE", "SQL error - '%s'", 1, {6}},
    {12035, "ISAM_OLDVERSION", "The table '%s' is not the correct version", 1, {3}},
    {12036, "ISAM_BADSIGNATURE", "The table '%s' is not a valid table", 1, {3}},
    {12292,
     "ISAM_SEARCHCOLREQD",
     "Invalid field '%s' specified for the index '%s' in the table '%s'",
     3,
     {4, 5, 3}},
    {13060, "ISAM_TABLEEXISTS", "The table '%s' already exists", 1, {3}},
    {15001, "ISAM_COMPRESS", "Error compressing data", 0, {}},
    {15002, "ISAM_UNCOMPRESS", "Error uncompressing data", 0, {}},
    {15878,
     "ISAM_CANNOTLOADLDDRV",
     "The locale support for the table '%s' is not available or installed",
     1,
     {3}},
};

// A code with a name but no message text, used for the request table and for the few error codes
// that the catalogue does not hold.
struct TNamedCode {
    uint16_t code;
    const char* name;
};

// Searched from front to back, so the order is free here. These codes have a name only: formatting
// a message for 0 or 11284 gives the text for unknown errors.
const TNamedCode kExtraNames[] = {
    {0, "ISAM_NONE"},
    {11284, "ISAM_REMOTECALLBACK"},
};

// Remote request codes and their names, sorted by code.
const TNamedCode kRequests[] = {
    {0, "REQUEST_CONNECTPARAMS"},
    {10, "REQUEST_RECONNECT"},
    {20, "REQUEST_LOGIN"},
    {30, "REQUEST_LOGOUT"},
    {40, "REQUEST_SESSIONPARAMS"},
    {50, "REQUEST_GETTABLENAMES"},
    {60, "REQUEST_OPENDATADIR"},
    {70, "REQUEST_CLOSEDATADIR"},
    {80, "REQUEST_ADDPASSWORD"},
    {90, "REQUEST_DELPASSWORD"},
    {100, "REQUEST_DELALLPASSWORDS"},
    {110, "REQUEST_STARTTRANS"},
    {120, "REQUEST_COMMITTRANS"},
    {130, "REQUEST_ROLLBACKTRANS"},
    {131, "REQUEST_BACKUP"},
    {132, "REQUEST_BACKUPINFO"},
    {133, "REQUEST_RESTORE"},
    {140, "REQUEST_CREATECURSOR"},
    {150, "REQUEST_OPENCURSOR"},
    {160, "REQUEST_CLOSECURSOR"},
    {170, "REQUEST_FREECURSOR"},
    {180, "REQUEST_SETINDEXNAME"},
    {190, "REQUEST_SETTOBEGIN"},
    {200, "REQUEST_SETTOEND"},
    {210, "REQUEST_SETTORECNO"},
    {220, "REQUEST_SETTOCURSOR"},
    {230, "REQUEST_GETCURRECORD"},
    {240, "REQUEST_CLONECURRECORD"},
    {250, "REQUEST_GETNEXTRECORD"},
    {260, "REQUEST_GETPRIORRECORD"},
    {270, "REQUEST_APPENDRECORD"},
    {280, "REQUEST_MODIFYRECORD"},
    {290, "REQUEST_DELETERECORD"},
    {300, "REQUEST_CANCELRECORD"},
    {310, "REQUEST_FLUSHBUFFERS"},
    {320, "REQUEST_FLUSHOSBUFFERS"},
    {330, "REQUEST_REFRESH"},
    {340, "REQUEST_SETTOBOOKMARK"},
    {350, "REQUEST_FIND"},
    {360, "REQUEST_LOCATE"},
    {370, "REQUEST_SETRANGE"},
    {380, "REQUEST_RESETRANGE"},
    {390, "REQUEST_LOCKTABLE"},
    {400, "REQUEST_UNLOCKTABLE"},
    {410, "REQUEST_UNLOCKRECORD"},
    {420, "REQUEST_LOCKSEMAPHORE"},
    {430, "REQUEST_UNLOCKSEMAPHORE"},
    {440, "REQUEST_GETDATAHEADER"},
    {450, "REQUEST_TABLEEXISTS"},
    {451, "REQUEST_TABLESIZE"},
    {470, "REQUEST_CREATETABLE"},
    {480, "REQUEST_ALTERTABLE"},
    {490, "REQUEST_REPAIRTABLE"},
    {500, "REQUEST_UPGRADETABLE"},
    {510, "REQUEST_EMPTYTABLE"},
    {520, "REQUEST_DELETETABLE"},
    {530, "REQUEST_RENAMETABLE"},
    {540, "REQUEST_OPTIMIZETABLE"},
    {550, "REQUEST_COPYTABLE"},
    {560, "REQUEST_IMPORTTABLE"},
    {570, "REQUEST_EXPORTTABLE"},
    {580, "REQUEST_LOADFROMSTREAM"},
    {590, "REQUEST_SAVETOSTREAM"},
    {600, "REQUEST_ADDPRIMARYINDEX"},
    {610, "REQUEST_ADDSECONDARYINDEX"},
    {620, "REQUEST_DELETEINDEX"},
    {630, "REQUEST_DELETEALLINDEXES"},
    {640, "REQUEST_OPENBLOB"},
    {650, "REQUEST_FREEBLOB"},
    {660, "REQUEST_FREEALLBLOBS"},
    {670, "REQUEST_GETBLOB"},
    {680, "REQUEST_PUTBLOB"},
    {690, "REQUEST_TRUNCATEBLOB"},
    {700, "REQUEST_GETBLOBSIZE"},
    {710, "REQUEST_TEXTINDEXPARAMS"},
    {720, "REQUEST_ADDEXPRFILTER"},
    {730, "REQUEST_ADDCALLBACKFILTER"},
    {740, "REQUEST_DROPFILTER"},
    {750, "REQUEST_ACTIVATEFILTER"},
    {760, "REQUEST_DEACTIVATEFILTER"},
    {770, "REQUEST_GETFILTEROPTIMIZELEVEL"},
    {780, "REQUEST_CALLBACKRESPONSE"},
    {790, "REQUEST_CREATESTMT"},
    {800, "REQUEST_PREPARESTMT"},
    {810, "REQUEST_EXECUTESTMT"},
    {820, "REQUEST_FREESTMT"},
    {830, "REQUEST_SAVERESULT"},
    {850, "REQUEST_GETUSERNAMES"},
    {860, "REQUEST_ADDUSER"},
    {870, "REQUEST_MODIFYUSER"},
    {880, "REQUEST_DELETEUSER"},
    {890, "REQUEST_GETUSER"},
    {900, "REQUEST_GETDBNAMES"},
    {901, "REQUEST_GETPROCNAMES"},
    {910, "REQUEST_ADDDB"},
    {911, "REQUEST_ADDPROC"},
    {920, "REQUEST_MODIFYDB"},
    {921, "REQUEST_MODIFYPROC"},
    {930, "REQUEST_DELETEDB"},
    {931, "REQUEST_DELETEPROC"},
    {940, "REQUEST_GETDB"},
    {941, "REQUEST_GETPROC"},
    {950, "REQUEST_GETDBUSERNAMES"},
    {951, "REQUEST_GETPROCUSERNAMES"},
    {960, "REQUEST_ADDDBUSER"},
    {961, "REQUEST_ADDPROCUSER"},
    {970, "REQUEST_MODIFYDBUSER"},
    {971, "REQUEST_MODIFYPROCUSER"},
    {980, "REQUEST_DELETEDBUSER"},
    {981, "REQUEST_DELETEPROCUSER"},
    {990, "REQUEST_GETDBUSER"},
    {991, "REQUEST_GETPROCUSER"},
    {1000, "REQUEST_GETEVENTNAMES"},
    {1010, "REQUEST_ADDEVENT"},
    {1020, "REQUEST_MODIFYEVENT"},
    {1030, "REQUEST_DELETEEVENT"},
    {1040, "REQUEST_GETEVENT"},
    {1050, "REQUEST_MODIFYCONFIG"},
    {1060, "REQUEST_GETCONFIG"},
    {1070, "REQUEST_GETLOGCOUNT"},
    {1080, "REQUEST_GETLOGRECORD"},
    {1090, "REQUEST_GETSERVERNAME"},
    {1100, "REQUEST_GETSERVERDESC"},
    {1110, "REQUEST_STARTSERVER"},
    {1120, "REQUEST_STOPSERVER"},
    {1130, "REQUEST_GETUPTIME"},
    {1140, "REQUEST_GETMEMORYUSAGE"},
    {1150, "REQUEST_GETMAINPORT"},
    {1160, "REQUEST_GETADMINPORT"},
    {1170, "REQUEST_GETMAINADDRESS"},
    {1171, "REQUEST_GETMAINTHREADCACHESIZE"},
    {1180, "REQUEST_GETADMINADDRESS"},
    {1181, "REQUEST_GETADMINTHREADCACHESIZE"},
    {1190, "REQUEST_GETSESSIONS"},
    {1200, "REQUEST_GETCONNECTEDSESSIONS"},
    {1210, "REQUEST_GETSESSIONINFO"},
    {1220, "REQUEST_DISCONNECTSESSION"},
    {1230, "REQUEST_REMOVESESSION"},
    {1240, "REQUEST_GETDATETIME"},
    {1250, "REQUEST_GETUTCDATETIME"},
    {1251, "REQUEST_PROCEDURE"},
    {1270, "REQUEST_READNEXTRECORDBLOCK"},
    {1280, "REQUEST_READPRIORRECORDBLOCK"},
    {1290, "REQUEST_READFIRSTRECORDBLOCK"},
    {1300, "REQUEST_READLASTRECORDBLOCK"},
    {1310, "REQUEST_READABSOLUTERECORDBLOCK"},
    {1320, "REQUEST_READBOOKMARKRECORDBLOCK"},
    {1330, "REQUEST_REFRESHRECORDBLOCK"},
    {1340, "REQUEST_ADDRECORDBLOCK"},
    {1350, "REQUEST_UPDATERECORDBLOCK"},
    {1360, "REQUEST_DELETERECORDBLOCK"},
    {1400, "REQUEST_GETSTATEMENTTIMELIMIT"},
    {1410, "REQUEST_SETSTATEMENTTIMELIMIT"},
};

// Returns the catalogue row for a code, or null when there is none. The row is static, so the
// pointer stays valid for the whole run. Both the formatter and the name lookup depend on the null
// result to recognise unknown codes.
const TErrorEntry* FindError(uint16_t code) {
    // The bisection requires kErrors to be in ascending order of code; a row in the wrong place
    // could make itself or other rows impossible to find.
    auto it = std::lower_bound(std::begin(kErrors), std::end(kErrors), code,
                               [](const TErrorEntry& e, uint16_t c) { return e.code < c; });
    // The search yields the first row that is not below the code, which need not be a match: 8707
    // lands on the row for 8708 and is rejected by the comparison. A code above the last row gives
    // the end position, which must be tested before it is dereferenced.
    return (it != std::end(kErrors) && it->code == code) ? &*it : nullptr;
}

// Indexed directly by the version byte, so the order is fixed: byte 0 is "1.00" and byte 4 is
// "2.00". A new entry also needs the limit of 6 raised in the two version functions below.
const char* const kVersionTexts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};

}  // namespace

// Shares the switch of the non-const operator. Casting the const away is sound because that
// operator only selects a member and writes nothing, and the result is handed out as const again.
const std::string& TErrorContext::operator[](int i) const { return const_cast<TErrorContext&>(*this)[i]; }

// Gives the fields the numbers that the roles in the message catalogue use. Renumbering a case
// would silently put the wrong names into messages, so the two must change together.
std::string& TErrorContext::operator[](int i) {
    switch (i) {
    case 0: return ServerAddress;
    case 1: return UserName;
    case 2: return DatabaseName;
    case 3: return TableName;
    case 4: return FieldName;
    case 5: return IndexName;
    case 6: return Message;
    case 7: return ProcedureName;
    // Index 8 is the event name, but any other value outside 0 to 7 ends here too; an index out of
    // range is not reported.
    default: return EventName;
    }
}

// Copies the template and replaces each placeholder with the context field its role names. With
// code 11047, system error 5 and table orders, role 100 gives the number and role 3 the name: "An
// unknown operating system error 5 occurred with the table 'orders'". A context field that was not
// filled in leaves empty quotes in the message.
std::string FormatEngineErrorMessage(uint16_t code, const TErrorContext& context, int32_t osError) {
    const TErrorEntry* e = FindError(code);
    // A code without a row still gives a usable text, so callers need not check the code first.
    // The code itself does not appear in this text.
    if (!e) return "An unknown error occurred";
    std::string out;
    // Counts placeholders met so far and so selects the role for the next one.
    int next = 0;
    // Only the template is scanned, not the inserted values, so a table name that contains %s is
    // printed as it is.
    for (const char* p = e->text; *p; ++p) {
        // Looking one character ahead is within bounds: if the percent sign is the last character,
        // p[1] is the terminating zero and the sign is copied as text.
        if (p[0] == '%' && p[1] == 's') {
            // A placeholder without a role is removed from the message and nothing is put in its
            // place, which also keeps the index inside the roles array.
            if (next < e->roleCount) {
                int role = e->roles[next];
                // The system error is a number and not part of the context, hence the separate
                // case.
                out += role == kOsErrorRole ? std::to_string(osError) : context[role];
            }
            ++next;
            // Skips the percent sign; the loop's own increment then skips the s.
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Gives the symbolic name of an error code. An empty result does not prove that the code is
// unknown, because some catalogue rows have an empty name: 11299 returns an empty string here but
// has a message. The result is a static string, not to be freed, and is not null.
const char* EngineErrorName(uint16_t code) {
    // The extra names come first because their codes have no row in the catalogue.
    for (const auto& n : kExtraNames)
        if (n.code == code) return n.name;
    const TErrorEntry* e = FindError(code);
    return e ? e->name : "";
}

// Gives the name of a remote request code, or an empty string for a code that is not in the table.
const char* EngineRequestName(uint16_t code) {
    // Depends on kRequests staying sorted by code, with irregular codes such as 131 placed between
    // their neighbours 130 and 140.
    auto it = std::lower_bound(std::begin(kRequests), std::end(kRequests), code,
                               [](const TNamedCode& e, uint16_t c) { return e.code < c; });
    // The codes have gaps, so the found entry must be compared: 135 lands on 140 and gives an
    // empty string.
    return (it != std::end(kRequests) && it->code == code) ? it->name : "";
}

// The byte is unsigned, so the upper limit alone decides; 0 is a valid version.
bool IsKnownTableVersionByte(uint8_t version) { return version <= 6; }

// The check guards the array access: bytes from 7 upwards give an empty string instead of reading
// past the seven texts.
const char* TableVersionText(uint8_t version) { return version <= 6 ? kVersionTexts[version] : ""; }

// The base class is initialised before the members, so the message is formatted from the context
// parameter while it is still intact; only afterwards is it moved into context_. For 11010 and
// table orders the message reads "ISAM Engine Error # 11010 Table 'orders' does not exist". The
// socket error is stored but does not appear in the text.
EIsamEngineError::EIsamEngineError(uint16_t code, int32_t osError, int32_t socketError, TErrorContext context)
    : EDatabaseError("ISAM Engine Error # " + std::to_string(code) + " " +
                     FormatEngineErrorMessage(code, context, osError)),
      code_(code), osError_(osError), socketError_(socketError), context_(std::move(context)) {}

// Formats the text anew from the stored values, without the "ISAM Engine Error #" prefix and
// number that the exception's own message carries.
std::string EIsamEngineError::ErrorText() const {
    return FormatEngineErrorMessage(code_, context_, osError_);
}

// Reduces any standard exception to an engine code, for places that can pass on only a number.
// Context and message are lost in this step.
uint16_t EngineErrorCodeOf(const std::exception& e) {
    // The pointer form of the cast gives null for a foreign exception type instead of throwing.
    if (auto* engine = dynamic_cast<const EIsamEngineError*>(&e)) return engine->ErrorCode();
    // Exceptions from elsewhere, std::bad_alloc for example, are all reported as 11047.
    return ISAM_OSUNKNOWN;
}

// Does the same for a stored exception. The pointer cannot be inspected directly, so the exception
// is thrown again and caught here; nothing of it leaves the function.
uint16_t EngineErrorCodeOf(std::exception_ptr e) {
    // Rethrowing a null exception_ptr is undefined, so an empty one is answered with the unknown
    // code before the try.
    if (!e) return ISAM_OSUNKNOWN;
    try {
        // Catching by reference keeps the dynamic type, which the cast in the other overload needs
        // to recognise an engine error.
        std::rethrow_exception(e);
    } catch (const std::exception& x) { return EngineErrorCodeOf(x); } catch (...) {
        // Reached for thrown values that do not derive from std::exception, such as an int.
        return ISAM_OSUNKNOWN;
    }
}
