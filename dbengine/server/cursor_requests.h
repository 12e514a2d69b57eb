#pragma once

// The data requests that open and close a client's databases and drive its
// cursors: open, navigation, record reads and writes, each running the
// local operation on the server object whose handle the client holds.
//
// A cursor request that carries the client's position restores the server
// cursor to it first when the cursor read ahead for the client (the
// in-step flag of the handle table); the position block most replies end
// with tells the client where the cursor now stands:
//
//   item                  width
//   record number         4
//   physical record no.   4
//   record count          4
//   physical record count 4
//   last autoincrement    4
//   last updated          8
//   table record count    4
//   current key           the current index's key size
//   before first          1
//   after last            1

#include <cstdint>

class TDataServer;

namespace request {
constexpr uint16_t GetTableNames = 50;
constexpr uint16_t OpenDataDir = 60;
constexpr uint16_t CloseDataDir = 70;
constexpr uint16_t StartTrans = 110;
constexpr uint16_t CommitTrans = 120;
constexpr uint16_t RollbackTrans = 130;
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
constexpr uint16_t GetNextRecord = 250;
constexpr uint16_t GetPriorRecord = 260;
constexpr uint16_t AppendRecord = 270;
constexpr uint16_t ModifyRecord = 280;
constexpr uint16_t DeleteRecord = 290;
constexpr uint16_t CancelRecord = 300;
constexpr uint16_t FlushBuffers = 310;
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
constexpr uint16_t RepairTable = 490;
constexpr uint16_t UpgradeTable = 500;
constexpr uint16_t EmptyTable = 510;
constexpr uint16_t DeleteTable = 520;
constexpr uint16_t RenameTable = 530;
constexpr uint16_t OptimizeTable = 540;
constexpr uint16_t CopyTable = 550;
constexpr uint16_t LoadFromStream = 580;
constexpr uint16_t SaveToStream = 590;
constexpr uint16_t AddPrimaryIndex = 600;
constexpr uint16_t AddSecondaryIndex = 610;
constexpr uint16_t DeleteIndex = 620;
constexpr uint16_t DeleteAllIndexes = 630;
constexpr uint16_t TextIndexParams = 710;
constexpr uint16_t ReadNextRecordBlock = 1270;
constexpr uint16_t ReadPriorRecordBlock = 1280;
constexpr uint16_t ReadFirstRecordBlock = 1290;
constexpr uint16_t ReadLastRecordBlock = 1300;
constexpr uint16_t ReadAbsoluteRecordBlock = 1310;
}  // namespace request

// The most records one read-ahead request may ask for.
constexpr uint32_t MaxReadAheadCount = 1024;

// The most fields a table definition from a client may carry.
constexpr uint32_t MaxDefinedFields = 1024;

void RegisterCursorRequests(TDataServer& server);
