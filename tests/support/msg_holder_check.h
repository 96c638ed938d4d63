#pragma once

// For screen tests: every message number the screen's code asks for is in its table, with
// a text in both languages.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "library/R58_Classes.h"

namespace velmora::test {

// EXPECT_TRUE(HasMessages(form.Fx, {1, 2, 5}));
inline ::testing::AssertionResult HasMessages(const library::Tr58MsgHolder& holder,
                                              std::initializer_list<std::int32_t> used) {
    std::string missing, blank;
    for (auto id : used) {
        int i = holder.GetIndex(id);
        if (i < 0) {
            missing += " " + std::to_string(id);
            continue;
        }
        auto item = holder.GetItemRec(i);
        if (item.Name_a.empty() || item.Name_e.empty()) blank += " " + std::to_string(id);
    }
    if (missing.empty() && blank.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << holder.OwnerName << "." << holder.Name << ":";
    if (!missing.empty()) failure << " no message" << missing << ";";
    if (!blank.empty()) failure << " a text missing in one language for" << blank << ";";
    return failure;
}

}  // namespace velmora::test
