/*
 * Checks the screen registry, the permission rules that use it and the text forms in which a user
 * and their rights are stored. The suite fills the registry once, and the tests then read it as
 * shared state that takes no further screens. Permission questions are put to a plain rights list
 * plus a logged-in value, so no session is needed here. User and rights texts are written, parsed
 * back and compared, and short, empty and unconvertible texts are parsed too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/ScreenRights.h"

using namespace velmora::core;

class ScreenRightsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterAllScreens(); }
};

TEST_F(ScreenRightsTest, RegistryHoldsEveryScreenInOrderAndIsFrozen) {
    const auto& reg = ScreenRegistry();
    // Two of the 79 rows repeat an earlier key, which is why the list without repeats below has
    // 77.
    ASSERT_EQ(reg.size(), 79u);
    EXPECT_EQ(reg.front().Key, "Group_Details");
    EXPECT_EQ(reg.back().Key, "My_SQL_Form");
    EXPECT_TRUE(ScreenRegistryFrozen());
    EXPECT_THROW(RegisterScreen("Late", "Late", "متأخر"), std::logic_error);
    // The first of two rows with one key wins; keys compare with case.
    EXPECT_EQ(GetScreenName("Creditors", false), "Creditors List Report");
    EXPECT_EQ(GetScreenName("Creditors", true), "العملاء الدائنون ");
    EXPECT_EQ(GetScreenName("creditors", false), "");

    // A rights list has one row per key: the first registration, in registry order.
    const auto screens = RegisteredScreens();
    ASSERT_EQ(screens.size(), 77u);
    std::set<std::string> keys;
    for (const auto& s : screens) EXPECT_TRUE(keys.insert(s.Key).second) << s.Key;
    EXPECT_EQ(screens.front().Key, "Group_Details");
    auto creditors = std::find_if(screens.begin(), screens.end(),
                                  [](const auto& s) { return s.Key == "Creditors"; });
    ASSERT_NE(creditors, screens.end());
    EXPECT_EQ(creditors->ScreenNameE, "Creditors List Report");
}

// A logged-in user may do anything on a screen that has no entry, while a listed screen gives just
// its true flags. "cust_list" differs from "Cust_List" in case, so it counts as unlisted and
// passes. Operation names ignore case, and one without a flag, such as Print, is refused on a
// listed screen.
TEST_F(ScreenRightsTest, HasPermissionTable) {
    // The four flags stand for open, add, edit and delete, in that order.
    ScreenRights rights{{"Cust_List", "", "", true, false, true, false},
                        {"cust_list_lower", "", "", false, false, false, false}};
    struct Case {
        const char* key;
        const char* op;
        bool loggedIn;
        bool expected;
    };
    const Case cases[] = {
        {"Cust_List", "open", true, true},   {"Cust_List", "OPEN", true, true},
        {"Cust_List", "Add", true, false},   {"Cust_List", "edit", true, true},
        {"Cust_List", "Delete", true, false}, {"Cust_List", "Print", true, false},
        {"Unknown_Key", "Open", true, true},  {"cust_list", "Open", true, true},
        {"Cust_List", "Open", false, false},  {"Unknown_Key", "Open", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HasPermission(rights, c.loggedIn, c.key, c.op), c.expected)
            << c.key << " " << c.op << " loggedIn=" << c.loggedIn;
    }
    EXPECT_TRUE(HasPermission({}, true, "Cust_List", "Delete"));  // no entries: all allowed
}

TEST_F(ScreenRightsTest, EachTypedRightReadsItsOwnFlag) {
    struct Case {
        ScreenRight right;
        const char* name;
    };
    const Case cases[] = {{ScreenRight::Open, "Open"},
                          {ScreenRight::Add, "Add"},
                          {ScreenRight::Edit, "Edit"},
                          {ScreenRight::Delete, "Delete"}};
    // One flag is set at a time and all four rights are asked for, so a right that read its
    // neighbour's flag would fail in one of the 16 pairs.
    for (std::size_t held = 0; held < std::size(cases); ++held) {
        TzSecUsersFormPreviliges only{"Cust_List", "", "", false, false, false, false};
        // Same order as the cases above, because the index held picks from both arrays.
        bool* flags[] = {&only.CanOperate, &only.CanAdd, &only.CanEdit, &only.CanDel};
        *flags[held] = true;
        for (std::size_t asked = 0; asked < std::size(cases); ++asked) {
            const auto& c = cases[asked];
            EXPECT_STREQ(RightName(c.right), c.name);
            EXPECT_EQ(HasPermission({only}, true, "Cust_List", c.right), asked == held)
                << c.name << " with only " << cases[held].name;
            // Without a login even the right whose flag is set is refused.
            EXPECT_FALSE(HasPermission({only}, false, "Cust_List", c.right));
        }
    }
}

TEST_F(ScreenRightsTest, AccountTextsRoundTrip) {
    TzSecUserInfo u;
    u.ISCustomer = true;
    u.User_id = 12;
    u.User_name = "clerk1";
    u.Parent_ID = 3;
    u.secUser.CanAddGroup = true;
    u.secUser.CanViewUserLog = true;
    ScreenRights rights{{"Cust_List", "", "", true, true, false, false},
                        {"Check_in", "", "", true, false, false, false}};
    std::string userText, rightsText;
    UserInfoToText(u, rights, userText, rightsText);
    // The parts are customer, id, name, parent and the six features. A true customer value is
    // written as -1, the features as words.
    EXPECT_EQ(userText, "-1|12|clerk1|3|TRUE|FALSE|FALSE|FALSE|FALSE|TRUE");
    // The same bar separates parts and screens, so a reader has to count five parts to each
    // screen.
    EXPECT_EQ(rightsText, "Cust_List|TRUE|TRUE|FALSE|FALSE|Check_in|TRUE|FALSE|FALSE|FALSE");

    TzSecUserInfo back;
    ScreenRights backRights;
    TextToUserInfo(userText, rightsText, back, backRights);
    EXPECT_EQ(back.ISCustomer, true);
    EXPECT_EQ(back.User_id, 12);
    EXPECT_EQ(back.User_name, "clerk1");
    EXPECT_EQ(back.Parent_ID, 3);
    EXPECT_EQ(EncodeUserFeatures(back), EncodeUserFeatures(u));
    ASSERT_EQ(backRights.size(), 2u);
    // The names were empty in the list that was written and are not in the text; they are looked
    // up again by key.
    EXPECT_EQ(backRights[0].ScreenNameE, "Customers list");
    EXPECT_EQ(backRights[1].ScreenKey, "Check_in");
    EXPECT_TRUE(backRights[1].CanOperate);
    EXPECT_FALSE(backRights[1].CanAdd);

    UserInfoToText(u, {}, userText, rightsText);
    EXPECT_EQ(rightsText, "");
}

TEST_F(ScreenRightsTest, ParsingShortAndEmptyTexts) {
    TzSecUserInfo u;
    ScreenRights rights;
    TextToUserInfo("0|5", "", u, rights);
    EXPECT_EQ(u.User_id, 5);
    EXPECT_EQ(u.User_name, "");
    ASSERT_EQ(rights.size(), 79u);  // empty rights text grants every registered screen
    EXPECT_TRUE(rights[61].CanDel);

    TextToUserInfo("true|x|name|2", "Cust_List|TRUE|TRUE", u, rights);
    EXPECT_EQ(u.User_id, 0);  // not a number
    ASSERT_EQ(rights.size(), 1u);
    EXPECT_TRUE(rights[0].CanAdd);
    EXPECT_FALSE(rights[0].CanEdit);  // cut short: missing rights are false
    // The first part must read as a boolean, whereas the id that was not a number above just
    // became 0.
    EXPECT_THROW(TextToUserInfo("maybe|1", "", u, rights), std::invalid_argument);
}

TEST_F(ScreenRightsTest, FeatureBits) {
    TzSecUserInfo u;
    u.secUser.CanAddUser = true;
    u.secUser.CanViewUserLog = true;
    // Each feature has a bit of its own: 36 is 4 + 32.
    EXPECT_EQ(EncodeUserFeatures(u), 36);
    // 63 covers the six features; the extra 64 belongs to none and is dropped, so encoding gives
    // 63 again.
    DecodeUserFeatures(63 | 64, u);
    EXPECT_EQ(EncodeUserFeatures(u), 63);
}
