/*
 * Implements one set of time, weekday and text-folding SQL functions for both database engines.
 * For the file engine, plain C++ helpers compute the results, thin wrappers unpack the SQLite
 * arguments and pass NULL through, and a connection hook registers the wrappers on each
 * connection. For the server engine, RoutineStatements returns the same logic as CREATE OR REPLACE
 * FUNCTION statements. A change to a formula, a limit or a day name must therefore be made in both
 * halves; only the text folds come from one shared list.
 */
#include "core/schema/SchemaFunctions.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/Criteria.h"
#include "core/schema/DbSchema.h"

namespace velmora::core {

namespace {

using Int = std::int64_t;

// Indexed by day number minus one, so Saturday must stay first to match the numbers DateDayNo
// returns. The server DayName repeats both lists and has to keep the same order and spelling.
const char* const kDayNamesE[] = {"Saturday",  "Sunday",   "Monday", "Tuesday",
                                  "Wednesday", "Thursday", "Friday"};
const char* const kDayNamesA[] = {"السبت",    "الاحد",  "الاثنين", "الثلاثاء",
                                  "الاربعاء", "الخميس", "الجمعة"};

std::string TwoDigits(Int v) {
    return (v < 10 ? "0" : "") + std::to_string(v);
}

// Zero counts as no time and gives an empty text, as negatives do. With showAM 1, 785 minutes is
// hour 13, which becomes "01:05p"; without it the result is "13:05". Hours are not wrapped at 24.
std::string IntToTimeStr(Int minutes, Int showAM, Int rightLeft) {
    if (minutes <= 0) return "";
    Int hour = minutes / 60;
    std::string suffix;
    if (showAM == 1) {
        if (hour > 11) {
            suffix = rightLeft == 1 ? "م" : "p";
        } else {
            suffix = rightLeft == 1 ? "ص" : "a";
        }
        // Noon stays 12 and keeps the afternoon suffix chosen above; 13 and later lose twelve. The
        // suffix must be picked first, while the hour is still on the 24-hour clock.
        if (hour > 12) hour -= 12;
    }
    return TwoDigits(hour) + ":" + TwoDigits(minutes % 60) + suffix;
}

std::string DayName(Int dayNo, Int rightLeft) {
    if (dayNo < 1 || dayNo > 7) return "";
    return (rightLeft == 1 ? kDayNamesA : kDayNamesE)[dayNo - 1];
}

// Day numbers on the scale of the system's integer-date conversion, on which a Hijri date
// and its Gregorian twin fall on the same number; 0 for a date that is not a calendar day.
Int DateDayNo(Int date, Int hijri) {
    if (date <= 0) return 0;
    // 20240101 splits into 2024, 1 and 1. The upper limit of the day depends on the calendar, so
    // each branch below checks its own.
    Int y = date / 10000, m = date / 100 % 100, d = date % 100;
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return 0;
    Int n;
    if (hijri == 1) {
        // Day 30 of a 29-day month is the first of the next, as the conversion has it.
        if (d > 30) return 0;
        // Each 30 years add 10631 days, and the month term alternates 30 and 29: 0, 30, 59 days
        // before months 1, 2, 3. Hijri 14450101 gives 511705 + 1 + 0 + 227015 = 738721, the number
        // Gregorian 20230718 also gets, and both return 4, Tuesday.
        n = ((y - 1) * 10631 + 14) / 30 + d + (59 * (m - 1) + 1) / 2 + 227015;
    } else {
        Int days = (m == 4 || m == 6 || m == 9 || m == 11)          ? 30
                   : m != 2                                         ? 31
                   : ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0) ? 29
                                                                    : 28;
        if (d > days) return 0;
        // January and February count as months 13 and 14 of the year before, which puts the leap
        // day at the end of the counted year. The month term then needs no leap-year case. The
        // length check above must run first, on the real month and year.
        if (m < 3) {
            m += 12;
            y -= 1;
        }
        n = d + 365 * (y - 1) + y / 4 + (153 * m - 162) / 5 + 2 - y / 100 + y / 400;
    }
    return (n + 6) % 7 + 1;  // day 738888 (1 January 2024) is a Monday, day 3
}

// Matches STRICT on the server functions, where one NULL argument makes the result NULL. Wrappers
// must call it before reading, because SQLite reads a NULL as the integer 0.
bool AnyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
    }
    return false;
}

Int Arg(sqlite3_value** argv, int i) {
    return sqlite3_value_int64(argv[i]);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns; the callers pass
// temporaries that are gone right after.
void ResultText(sqlite3_context* ctx, const std::string& text) {
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void SqlIntToTimeStr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    ResultText(ctx, IntToTimeStr(Arg(argv, 0), Arg(argv, 1), Arg(argv, 2)));
}

void SqlDayName(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    ResultText(ctx, DayName(Arg(argv, 0), Arg(argv, 1)));
}

void SqlDateDayNo(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, DateDayNo(Arg(argv, 0), Arg(argv, 1)));
}

// Goes through DateDayNo, so an invalid date becomes day 0 and DayName turns that into an empty
// text, not NULL.
void SqlDateDayName(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    ResultText(ctx, DayName(DateDayNo(Arg(argv, 0), Arg(argv, 1)), Arg(argv, 2)));
}

void SqlFoldText(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    // The text must be fetched before its byte count: fetching may convert the value to UTF-8, and
    // the count has to describe the converted form. A null pointer is taken as empty text.
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    ResultText(ctx,
               FoldText(p ? std::string(p, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])))
                          : std::string()));
}

// A blob compares byte by byte whatever collation the column has.
void SqlSortText(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    std::string folded = FoldText(
        p ? std::string(p, static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))) : std::string());
    // The data pointer of an empty string is not null, so empty text gives an empty blob and not
    // NULL.
    sqlite3_result_blob64(ctx, folded.data(), folded.size(), SQLITE_TRANSIENT);
}

void RegisterOn(sqlite3* db) {
    struct Fn {
        const char* name;
        int args;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
    };
    // The argument counts are part of each registration, so a call with another count is an SQL
    // error. Names and counts must match the server routines for one query to run on both engines.
    const Fn fns[] = {{"sp_IntToTimeStr", 3, SqlIntToTimeStr},
                      {"DayName", 2, SqlDayName},
                      {"DateDayNo", 2, SqlDateDayNo},
                      {"DateDayName", 3, SqlDateDayName},
                      {"FoldText", 1, SqlFoldText},
                      {"SortText", 1, SqlSortText}};
    for (const auto& f : fns) {
        // DETERMINISTIC promises the same result for the same arguments, which lets SQLite use the
        // functions in indexes; none of them may come to depend on the clock or a setting.
        int rc = sqlite3_create_function_v2(db, f.name, f.args,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                            nullptr, f.fn, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            throw db::DbError(
                db::DbError::Kind::Other,
                std::string("cannot register SQL function ") + f.name + ": " + sqlite3_errmsg(db));
        }
    }
}

}  // namespace

void RegisterSchemaFunctions() {
    static std::once_flag once;
    // The hook is added once however many threads call this; a second hook would register
    // everything twice on each connection.
    std::call_once(once, [] {
        db::addFileConnectionHook([](void* handle) { RegisterOn(static_cast<sqlite3*>(handle)); });
    });
}

namespace schema {

namespace {

// Doubles each single quote, so a'b becomes 'a''b'. Working byte by byte leaves UTF-8 intact,
// since no byte of a multi-byte character equals a quote.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// FoldText written out from the same fold list as the C++ one, step for step: the ends
// trimmed of every byte up to a blank, runs of blanks and tabs made one blank, the folds in
// their order, ASCII letters lowered by a fixed table (no locale has a say).
std::string foldTextFunction() {
    std::string trim = "E'";
    // Starts at 1 because PostgreSQL text cannot hold a zero byte. The escapes are decoded by the
    // server inside the E'' literal.
    for (int c = 1; c <= 0x20; ++c) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        trim += hex;
    }
    trim += "'";
    std::string e = "regexp_replace(btrim(t, " + trim + "), E'[ \\t]+', ' ', 'g')";
    // Each pass wraps the expression so far, so the first fold in the list ends up innermost and
    // is applied first. Reordering the list can change the result.
    for (const auto& f : ArabicNameFolds()) {
        e = "REPLACE(" + e + ", " + quoted(f.from) + ", " + quoted(f.to) + ")";
    }
    e = "translate(" + e + ", 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')";
    // The body is delimited by $$, so no fold text may contain that sequence.
    return "CREATE OR REPLACE FUNCTION FoldText(t TEXT)\n"
           "RETURNS TEXT LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$\n"
           "SELECT " +
           e + "\n$$";
}

}  // namespace

// The same functions for the server engine, line for line the C++ above.
std::vector<std::string> RoutineStatements(db::Engine engine) {
    // The file engine gets its functions from the connection hook instead. In the list below
    // FoldText must precede SortText, because PostgreSQL by default checks the body of an
    // SQL-language function when it is created.
    if (engine == db::Engine::File) return {};
    return {
        R"(CREATE OR REPLACE FUNCTION sp_IntToTimeStr(FValue BIGINT, ShowAM BIGINT, RightLeft BIGINT)
RETURNS VARCHAR LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
    hh BIGINT := FValue / 60;
    suffix VARCHAR := '';
BEGIN
    IF FValue <= 0 THEN
        RETURN '';
    END IF;
    IF ShowAM = 1 THEN
        IF hh > 11 THEN
            suffix := CASE WHEN RightLeft = 1 THEN 'م' ELSE 'p' END;
        ELSE
            suffix := CASE WHEN RightLeft = 1 THEN 'ص' ELSE 'a' END;
        END IF;
        IF hh > 12 THEN
            hh := hh - 12;
        END IF;
    END IF;
    RETURN CASE WHEN hh < 10 THEN '0' ELSE '' END || hh::TEXT || ':'
        || CASE WHEN FValue % 60 < 10 THEN '0' ELSE '' END || (FValue % 60)::TEXT || suffix;
END
$$)",
        R"(CREATE OR REPLACE FUNCTION DayName(DayNo BIGINT, RightLeft BIGINT)
RETURNS VARCHAR LANGUAGE plpgsql IMMUTABLE STRICT AS $$
BEGIN
    IF DayNo < 1 OR DayNo > 7 THEN
        RETURN '';
    END IF;
    IF RightLeft = 1 THEN
        RETURN (ARRAY['السبت', 'الاحد', 'الاثنين', 'الثلاثاء', 'الاربعاء', 'الخميس',
                      'الجمعة'])[DayNo::INTEGER];
    END IF;
    RETURN (ARRAY['Saturday', 'Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday',
                  'Friday'])[DayNo::INTEGER];
END
$$)",
        R"(CREATE OR REPLACE FUNCTION DateDayNo(pDate BIGINT, Hijri BIGINT)
RETURNS INTEGER LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
    y BIGINT := pDate / 10000;
    m BIGINT := pDate / 100 % 100;
    d BIGINT := pDate % 100;
    days BIGINT;
    n BIGINT;
BEGIN
    IF pDate <= 0 OR y < 1 OR y > 9999 OR m < 1 OR m > 12 OR d < 1 THEN
        RETURN 0;
    END IF;
    IF Hijri = 1 THEN
        IF d > 30 THEN
            RETURN 0;
        END IF;
        n := ((y - 1) * 10631 + 14) / 30 + d + (59 * (m - 1) + 1) / 2 + 227015;
    ELSE
        days := CASE WHEN m IN (4, 6, 9, 11) THEN 30
                     WHEN m <> 2 THEN 31
                     WHEN (y % 4 = 0 AND y % 100 <> 0) OR y % 400 = 0 THEN 29
                     ELSE 28 END;
        IF d > days THEN
            RETURN 0;
        END IF;
        IF m < 3 THEN
            m := m + 12;
            y := y - 1;
        END IF;
        n := d + 365 * (y - 1) + y / 4 + (153 * m - 162) / 5 + 2 - y / 100 + y / 400;
    END IF;
    RETURN (n + 6) % 7 + 1;
END
$$)",
        R"(CREATE OR REPLACE FUNCTION DateDayName(pDate BIGINT, Hijri BIGINT, RightLeft BIGINT)
RETURNS VARCHAR LANGUAGE plpgsql IMMUTABLE STRICT AS $$
BEGIN
    RETURN DayName(DateDayNo(pDate, Hijri), RightLeft);
END
$$)",
        foldTextFunction(),
        R"(CREATE OR REPLACE FUNCTION SortText(t TEXT)
RETURNS BYTEA LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
SELECT convert_to(FoldText(t), 'UTF8')
$$)",
    };
}

}  // namespace schema

}  // namespace velmora::core
