/*
 * Checks that LoginThrottle refuses an account or an address once enough failures fall inside a
 * sliding time window. The fixture's clock reads now, so a test moves time by adding to now
 * instead of waiting. Fail records failures and Allowed gives the verdict.
 */
#include "security/LoginThrottle.h"

#include <gtest/gtest.h>

namespace velmora::security {
namespace {

using namespace std::chrono_literals;

class LoginThrottleTest : public ::testing::Test {
  protected:
    std::chrono::steady_clock::time_point now{};
    // Three failures refuse an account and five an address within 600 seconds. now stands first,
    // so it is initialised before the clock that reads it is handed over.
    LoginThrottle throttle{LoginLimits{3, 5, 600s}, [this] { return now; }};

    void Fail(const std::string& account, const std::string& address, int times = 1) {
        for (int i = 0; i < times; ++i) throttle.Failed(account, address);
    }
};

TEST_F(LoginThrottleTest, AnAccountIsRefusedUntilItsFailuresLeaveTheWindow) {
    Fail("alice", "10.0.0.1", 2);
    EXPECT_TRUE(throttle.Allowed("alice", "10.0.0.1"));
    now += 300s;
    Fail("alice", "10.0.0.2");  // another address counts for the same account
    EXPECT_FALSE(throttle.Allowed("alice", "10.0.0.3"));
    EXPECT_FALSE(throttle.Allowed("ALICE ", "10.0.0.3")) << "one account whatever its case";
    EXPECT_TRUE(throttle.Allowed("bob", "10.0.0.3"));
    now += 299s;
    EXPECT_FALSE(throttle.Allowed("alice", "10.0.0.3"));
    now += 1s;  // the first two failures are ten minutes old
    EXPECT_TRUE(throttle.Allowed("alice", "10.0.0.3"));
    // The failure made at 300s still counts, so this is the second and the next one the third.
    Fail("alice", "10.0.0.3");
    EXPECT_TRUE(throttle.Allowed("alice", "10.0.0.3"));
    Fail("alice", "10.0.0.3");
    EXPECT_FALSE(throttle.Allowed("alice", "10.0.0.3"));
}

TEST_F(LoginThrottleTest, AnAddressIsRefusedWhateverAccountItTries) {
    const char* names[] = {"a", "b", "c", "d", "e"};
    // One failure per name keeps these accounts below three, so the refusal comes from the
    // address.
    for (const char* n : names) Fail(n, "10.0.0.9");
    EXPECT_FALSE(throttle.Allowed("new", "10.0.0.9"));
    EXPECT_TRUE(throttle.Allowed("new", "10.0.0.10"));
    now += 600s;
    EXPECT_TRUE(throttle.Allowed("new", "10.0.0.9"));
    throttle.Clear();
    Fail("a", "10.0.0.9", 2);
    EXPECT_TRUE(throttle.Allowed("a", "10.0.0.9"));
}

}  // namespace
}  // namespace velmora::security
