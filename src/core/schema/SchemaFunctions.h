#pragma once

// The SQL functions that report and list queries may call on either engine:
//   sp_IntToTimeStr(minutes, showAM, rightLeft)  "hh:mm" with an optional a/p (ص/م) suffix
//   DayName(dayNo, rightLeft)                    1 Saturday .. 7 Friday, English or Arabic
//   DateDayNo(yyyymmdd, hijri)                   the date's day number, 0 for no valid date
//   DateDayName(yyyymmdd, hijri, rightLeft)      DayName of DateDayNo
//   FoldText(text)                               core::FoldText: what text searches compare
//   SortText(text)                               FoldText's UTF-8 bytes (a blob), for ORDER BY
//                                                alike on both engines, whatever the collation
// A flag argument counts only when it is 1; a NULL argument gives NULL. The server engine
// gets them as database functions with the schema (RoutineStatements); the file engine
// gets them on every connection it opens.

namespace velmora::core {

// Registers the functions for every file-engine connection opened from now on. Call once
// at start-up, before the first connection; later calls do nothing.
void RegisterSchemaFunctions();

}  // namespace velmora::core
