/*
 * Checks that InitDBType finds the saved connection named in Velmora.ini and records its engine
 * under AppDBType, and that it leaves those keys alone and logs a line when there is no such
 * connection.
 */
#include <gtest/gtest.h>

#include "core/DBType.h"
#include "core/MainModule.h"
#include "platform/settings/ini_file.h"
#include "support/module_harness.h"

namespace velmora::core {
namespace {

TEST(DBTypeTest, RecordsTheKindOfTheNamedConnectionOrLeavesTheKeys) {
    struct Case {
        const char* what;
        const char* dataSource;  // nullptr: the key is absent
        const char* engine;      // of the saved section "Saved"; nullptr: no such section
        const char* dbType;      // afterwards
        const char* isAccess;
        bool logged;
    };
    const Case cases[] = {
        {"file database", "Saved", "1", "1", "1", false},
        {"server database", "Saved", "2", "2", "0", false},
        {"nothing named", nullptr, "1", "7", "1", true},
        {"blank name", "", "1", "7", "1", true},
        {"named but not saved", "Gone", "1", "7", "1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ModuleHarness h;
        settings::IniFile ini((h.tmp / "Velmora.ini").string());
        // What an earlier login left.
        ini.WriteString("AppDBType", "DBType", "7");
        ini.WriteString("AppDBType", "IsAccess", "1");
        if (c.dataSource) ini.WriteString("Connection", "DataSource", c.dataSource);
        settings::IniFile saved((h.tmp / "files" / "Database.ini").string());
        saved.WriteString("Saved", "Engine", c.engine);
        saved.WriteString("Saved", "ServerName", "");

        auto page = h.Page();
        // Runs inside the page's session, where UniMainModule() yields that session's module.
        h.Run(*page, [] { InitDBType(UniMainModule()); });
        EXPECT_EQ(ini.ReadString("AppDBType", "DBType", ""), c.dbType);
        EXPECT_EQ(ini.ReadString("AppDBType", "IsAccess", ""), c.isAccess);
        // Compares both ways: the line must also be absent when the connection was found.
        EXPECT_EQ(h.AppLog().find("No saved connection") != std::string::npos, c.logged);
        // The session, and so the server, goes on.
        EXPECT_EQ(page->Restarts(), 0);
    }
}

}  // namespace
}  // namespace velmora::core
