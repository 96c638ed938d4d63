#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::db {

struct SqlScriptSyntax {
    // "//" also starts a comment to the end of the line (scripts written for a dialect
    // that allows it); like every comment it is ignored inside literals and quoted bodies.
    bool slashSlashComments = false;
};

// Splits a script at ";" that stand outside text literals ('...' with '' inside), quoted
// identifiers ("..."), dollar-quoted bodies ($tag$...$tag$), and comments (-- to the end
// of the line, /* ... */). Comments are dropped; statements are trimmed and blank ones
// left out. An unterminated literal or comment runs to the end of the script.
std::vector<std::string> splitSqlScript(std::string_view script, SqlScriptSyntax syntax = {});

// The number of `?` parameters of one statement, counted as the engines count them (outside
// literals, quoted identifiers, comments and dollar-quoted bodies).
std::size_t countPlaceholders(std::string_view statement);

}  // namespace velmora::db
