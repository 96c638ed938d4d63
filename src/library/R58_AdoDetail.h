// Shared by the dataset's two source files (reading and write-back); not part of its API.
#pragma once

#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library/R58_Ado.h"

namespace velmora::library {

namespace detail {

// Names separated by any of the delimiters; runs of delimiters count as one.
inline std::vector<std::string> splitNames(const std::string& text, std::string_view delims) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        if (delims.find(c) != std::string_view::npos) {
            if (!word.empty()) out.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

// "VARCHAR(20)", "CHARACTER VARYING(20)": 20; unlimited text: 0.
inline int textSizeOf(const std::string& decl) {
    if (decl.find("CHAR") == std::string::npos) return 0;
    auto open = decl.find('(');
    if (open == std::string::npos) return 0;
    int n = 0;
    for (std::size_t i = open + 1;
         i < decl.size() && std::isdigit(static_cast<unsigned char>(decl[i])); ++i) {
        n = n * 10 + (decl[i] - '0');
        if (n > 100000000) return 0;
    }
    return n;
}

}  // namespace detail

struct DataSet::Undo {
    enum Kind { Update, Insert, Delete } kind = Update;
    Row* row = nullptr;                        // the row in rows_ (Delete: as it was)
    std::unique_ptr<Row> deleted;              // Delete: the row taken out
    Row before;                                // Update: the row as it was
    std::vector<db::Value> typed, typedCalc;   // Update, Insert: the record as posted
    std::size_t rowsIndex = 0, viewIndex = 0;  // Insert, Delete: where the row stood
};

}  // namespace velmora::library
