/*
 * Checks how a script is cut at its semicolons, comparing the whole list of statements each time.
 * Semicolons in quotes, dollar quotes and comments do not cut, and blank statements are dropped.
 * The second test turns on comments that begin with two slashes.
 */
#include <gtest/gtest.h>

#include "platform/db/sql_script.h"

using velmora::db::splitSqlScript;
using V = std::vector<std::string>;

TEST(SqlScript, SplitsOnlyOutsideLiteralsAndComments) {
    struct Case {
        const char* script;
        V statements;
    };
    // A block comment leaves one space, so with those around it three stand between a and b. $1
    // opens no dollar quote, and a literal that is never closed runs to the end of the script.
    const Case cases[] = {
        {"a; ;b", {"a", "b"}},
        {"INSERT INTO t VALUES ('x;y'); SELECT 1", {"INSERT INTO t VALUES ('x;y')", "SELECT 1"}},
        {"SELECT 'it''s; here'; x", {"SELECT 'it''s; here'", "x"}},
        {"SELECT \"a;b\" FROM t", {"SELECT \"a;b\" FROM t"}},
        {"a -- note; not a split\n; b", {"a", "b"}},
        {"a /* one; two */ b; c", {"a   b", "c"}},
        {"CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql; d",
         {"CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql", "d"}},
        {"SELECT $1; SELECT 2", {"SELECT $1", "SELECT 2"}},
        {"SELECT 'unterminated; x", {"SELECT 'unterminated; x"}},
        {"", {}},
        {" ; \n ;", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitSqlScript(c.script), c.statements) << c.script;
}

TEST(SqlScript, SlashSlashCommentsWhenAsked) {
    struct Case {
        const char* script;
        V statements;
    };
    // In the third case the comment swallows the semicolon on its own line, so the cut comes from
    // the one on the next line.
    const Case cases[] = {
        // a header line of slashes disappears; a column line keeps its text before "//"
        {"////////////\nCREATE TABLE t (a int, // the a\n b int);",
         {"CREATE TABLE t (a int, \n b int)"}},
        {"a; b // to the end", {"a", "b"}},
        {"a //; b\r\n; c", {"a", "c"}},
        // quoted text keeps its slashes
        {"INSERT INTO t VALUES ('http://x'); d", {"INSERT INTO t VALUES ('http://x')", "d"}},
        {"SELECT $$ // kept $$", {"SELECT $$ // kept $$"}},
        {"a /* // */ b", {"a   b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitSqlScript(c.script, {.slashSlashComments = true}), c.statements) << c.script;
    }
    // Off by default: "//" is no comment in standard SQL.
    EXPECT_EQ(splitSqlScript("a // b; c"), (V{"a // b", "c"}));
}
