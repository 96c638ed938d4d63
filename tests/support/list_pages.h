#pragma once

// What the tests of a list screen read from a page: the session's form of a class, and the
// keys its dataset shows, in their order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/R58_Ado.h"
#include "platform/http/headless_driver.h"
#include "support/module_harness.h"

namespace velmora::test {

template <class T>
T& SessionFormOf(http::HeadlessDriver& page) {
    auto* form = ModuleHarness::Module(page).Session().FindForm<T>();
    if (!form) ADD_FAILURE() << "the form is not open";
    return *form;
}

inline std::vector<long long> ShownKeys(const library::DataSet& ds, const std::string& field) {
    std::vector<long long> out;
    const auto& f = ds.FieldByName(field);
    for (int r = 0; r < ds.RecordCount(); ++r) out.push_back(ds.ValueAt(r, f).asInt());
    return out;
}

}  // namespace velmora::test
