/*
 * Checks the harness itself on each database engine. One test compares what a session starts with
 * against the fields set before its page was made; the other makes a session's statements fail one
 * at a time and compares table snapshots, then reads the log file.
 */
#include "support/module_harness.h"

#include <gtest/gtest.h>

#include "core/ScreenRights.h"

namespace velmora::test {
namespace {

class ModuleHarnessTest : public BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        // A skipped base set-up leaves no connection; h then stays null, which TearDown's reset
        // accepts.
        if (!conn_) return;  // skipped
        conn().execute("CREATE TABLE Notes (Id INTEGER PRIMARY KEY, Body VARCHAR(20))");
        conn().execute("INSERT INTO Notes VALUES (1, 'kept')");
        h = std::make_unique<ModuleHarness>();
        h->database = info();
    }
    void TearDown() override {
        // The harness goes before the base fixture, so its sessions end while the database they
        // use is still there.
        h.reset();
        BothEngines::TearDown();
    }
    std::unique_ptr<ModuleHarness> h;
};

TEST_P(ModuleHarnessTest, ASessionStartsAsToldInEitherLanguage) {
    // Set once for both passes of the loop, since each new page reads the user afresh.
    h->user = TestUser{.id = 12,
                       .name = "clerk",
                       .branch = 3,
                       .rights = {{"Cust_List", true, false, true, false}}};
    for (auto language : {English, Arabic}) {
        SCOPED_TRACE(language);
        auto page = h->Page(language);
        EXPECT_EQ(page->RightToLeft(), language == Arabic);
        auto& m = ModuleHarness::Module(*page);
        EXPECT_TRUE(m.LoggedIn);
        EXPECT_EQ(m.UserInfo.User_id, 12);
        EXPECT_EQ(m.UserInfo.User_name, "clerk");
        EXPECT_EQ(m.BranchID, 3);
        EXPECT_TRUE(m.Conn.Connected());
        std::vector<bool> granted;
        // The permission check takes no session argument, so it has to run as an event of the
        // page's session.
        h->Run(*page, [&] {
            for (const char* op : {"Open", "Add", "Edit", "Delete"}) {
                granted.push_back(core::HasPermission("Cust_List", op));
            }
        });
        EXPECT_EQ(granted, std::vector<bool>({true, false, true, false}));
    }

    // Nobody, no database; then a login on the open page.
    h->user.reset();
    // With both fields empty, the next page starts closed and logged out; the pages of the loop
    // are already gone.
    h->database.reset();
    auto page = h->Page();
    EXPECT_FALSE(ModuleHarness::Module(*page).LoggedIn);
    EXPECT_FALSE(ModuleHarness::Module(*page).Conn.Connected());
    h->LogIn(*page, TestUser{.branch = 2});
    EXPECT_TRUE(ModuleHarness::Module(*page).LoggedIn);
    EXPECT_EQ(ModuleHarness::Module(*page).BranchID, 2);
}

// A session's own statements can be made to fail; the snapshot shows what stayed.
TEST_P(ModuleHarnessTest, ASessionsStatementsFailWhenToldAndTheLogIsRead) {
    // Asked for before the page is made, because only connections opened afterwards are counted
    // and can fail.
    auto& fault = h->Faults();
    auto page = h->Page();
    const auto before = h->Snapshot();
    // Snapshot keys are the table names in lower case; a row is its values joined by bars, with
    // text in quotes.
    EXPECT_EQ(before.at("notes"), std::vector<std::string>{"1|'kept'"});
    auto save = [] {
        auto& conn = core::UniMainModule().Conn;
        // A failure in either statement leaves the block before Commit, and the check after each
        // failing step expects the rows as they were. That also lets the next run insert key 2
        // again.
        library::Tr27AdoConnection::TransactionScope tx(conn);
        conn.CheckedExecute("INSERT INTO Notes VALUES (2, 'a')");
        conn.CheckedExecute("UPDATE Notes SET Body = 'changed' WHERE Id = 1");
        tx.Commit();
    };
    int steps = FailEachStatementInTurn(
        fault, db::DbError::Kind::Other,
        [&] {
            auto shown = h->Run(*page, save);
            // A failed statement shows the user exactly one message; the run in which no fault
            // fires shows none.
            EXPECT_EQ(shown.size(), fault.Fired() ? 1u : 0u);
        },
        [&](int step) { EXPECT_EQ(h->Snapshot(), before) << step; });
    // Two steps are the INSERT and the UPDATE, so starting and committing the transaction don't
    // count as statements.
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(h->Snapshot({"Notes"}).at("notes"),
              (std::vector<std::string>{"1|'changed'", "2|'a'"}));

    h->Run(*page, [] { core::UniMainModule().WriteAppLog("a line"); });
    // Compares the whole log, so the failures provoked above must not have written to it.
    EXPECT_EQ(h->AppLog(), "a line\r\n");
}

VELMORA_ON_BOTH_ENGINES(ModuleHarnessTest);

}  // namespace
}  // namespace velmora::test
