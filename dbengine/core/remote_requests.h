/*
 * Tells the remote protocol's requests apart by 16-bit numbers, held as compile-time constants
 * that can also label the cases of a switch. A client method hands one to BeginRequest, writes the
 * fields that belong to that request and waits for the reply. The numbers are part of the
 * agreement between two programs, so changing one on a single side makes the other take the
 * request for a different or unknown one. They ascend with gaps, so a new request can take a free
 * number, and code that walks the range must expect unused values.
 */
#pragma once

// The codes of the requests of the remote protocol (their names:
// EngineRequestName): the one list the client sends from and the server
// dispatches on (dbengine/server/request_codes.h takes it over).

#include <cstdint>

namespace remote_code {
constexpr uint16_t Connect = 0;
constexpr uint16_t Ping = 1;
constexpr uint16_t Reconnect = 10;
constexpr uint16_t Login = 20;
constexpr uint16_t Logout = 30;
// The fields travel without names, so the order in which TDataSession::SendSessionParams writes
// them is the format of this request.
constexpr uint16_t SessionParams = 40;
constexpr uint16_t GetTableNames = 50;
// The reply gives a handle and then a read-only flag; the later requests on that database send the
// handle back as their first field.
constexpr uint16_t OpenDataDir = 60;
constexpr uint16_t CloseDataDir = 70;
// TDataSession::RemotePassword takes the password code as a parameter and writes a text after it,
// unless the code is DelAllPasswords.
constexpr uint16_t AddPassword = 80;
constexpr uint16_t DelPassword = 90;
constexpr uint16_t DelAllPasswords = 100;
// TDataDirectory::RemoteTransaction takes the transaction code as a parameter; CommitTrans alone
// adds two bytes after the database handle.
constexpr uint16_t StartTrans = 110;
constexpr uint16_t CommitTrans = 120;
constexpr uint16_t RollbackTrans = 130;
// Sent with a handler for interim replies, as is Restore, because progress and log lines can
// arrive before the final reply.
constexpr uint16_t Backup = 131;
constexpr uint16_t BackupInfo = 132;
constexpr uint16_t Restore = 133;
constexpr uint16_t CreateCursor = 140;
constexpr uint16_t OpenCursor = 150;
constexpr uint16_t CloseCursor = 160;
constexpr uint16_t FreeCursor = 170;
constexpr uint16_t SetIndexName = 180;
constexpr uint16_t SetToBegin = 190;
constexpr uint16_t SetToEnd = 200;
constexpr uint16_t SetToRecNo = 210;
constexpr uint16_t SetToCursor = 220;
constexpr uint16_t GetCurRecord = 230;
constexpr uint16_t CloneCurRecord = 240;
constexpr uint16_t GetNextRecord = 250;
constexpr uint16_t GetPriorRecord = 260;
constexpr uint16_t AppendRecord = 270;
constexpr uint16_t ModifyRecord = 280;
constexpr uint16_t DeleteRecord = 290;
constexpr uint16_t CancelRecord = 300;
constexpr uint16_t FlushBuffers = 310;
constexpr uint16_t FlushOSBuffers = 320;
constexpr uint16_t Refresh = 330;
constexpr uint16_t SetToBookmark = 340;
constexpr uint16_t Find = 350;
constexpr uint16_t Locate = 360;
constexpr uint16_t SetRange = 370;
constexpr uint16_t ResetRange = 380;
constexpr uint16_t LockTable = 390;
constexpr uint16_t UnlockTable = 400;
constexpr uint16_t UnlockRecord = 410;
constexpr uint16_t LockSemaphore = 420;
constexpr uint16_t UnlockSemaphore = 430;
constexpr uint16_t GetDataHeader = 440;
constexpr uint16_t TableExists = 450;
constexpr uint16_t TableSize = 451;
constexpr uint16_t CreateTable = 470;
constexpr uint16_t AlterTable = 480;
constexpr uint16_t RepairTable = 490;
constexpr uint16_t UpgradeTable = 500;
constexpr uint16_t EmptyTable = 510;
constexpr uint16_t DeleteTable = 520;
constexpr uint16_t RenameTable = 530;
constexpr uint16_t OptimizeTable = 540;
constexpr uint16_t CopyTable = 550;
constexpr uint16_t ImportTable = 560;
constexpr uint16_t ExportTable = 570;
constexpr uint16_t LoadFromStream = 580;
constexpr uint16_t SaveToStream = 590;
constexpr uint16_t AddPrimaryIndex = 600;
constexpr uint16_t AddSecondaryIndex = 610;
constexpr uint16_t DeleteIndex = 620;
constexpr uint16_t DeleteAllIndexes = 630;
constexpr uint16_t OpenBlob = 640;
constexpr uint16_t FreeBlob = 650;
constexpr uint16_t FreeAllBlobs = 660;
constexpr uint16_t GetBlob = 670;
constexpr uint16_t PutBlob = 680;
constexpr uint16_t TruncateBlob = 690;
constexpr uint16_t GetBlobSize = 700;
constexpr uint16_t TextIndexParams = 710;
constexpr uint16_t AddExprFilter = 720;
constexpr uint16_t AddCallbackFilter = 730;
constexpr uint16_t DropFilter = 740;
constexpr uint16_t ActivateFilter = 750;
constexpr uint16_t DeactivateFilter = 760;
constexpr uint16_t CreateStmt = 790;
constexpr uint16_t PrepareStmt = 800;
constexpr uint16_t ExecuteStmt = 810;
constexpr uint16_t FreeStmt = 820;
constexpr uint16_t SaveResult = 830;
// The sequence jumps from 830 to 1251 here, so a table indexed directly by code would stay largely
// empty.
constexpr uint16_t Procedure = 1251;
constexpr uint16_t ReadNextRecordBlock = 1270;
constexpr uint16_t ReadPriorRecordBlock = 1280;
constexpr uint16_t ReadFirstRecordBlock = 1290;
constexpr uint16_t ReadLastRecordBlock = 1300;
constexpr uint16_t ReadAbsoluteRecordBlock = 1310;
constexpr uint16_t ReadBookmarkRecordBlock = 1320;
constexpr uint16_t RefreshRecordBlock = 1330;
constexpr uint16_t AddRecordBlock = 1340;
constexpr uint16_t UpdateRecordBlock = 1350;
constexpr uint16_t DeleteRecordBlock = 1360;
}  // namespace remote_code
