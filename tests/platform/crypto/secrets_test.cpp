/*
 * Checks that a secret sealed under a key file opens again with that key and not with another, and
 * that password hashes verify. Building a SecretBox on a path loads the key there, creates the
 * file when it is missing, or throws an error naming the path. Sealed text then goes from Seal to
 * Open, on the same box or on a second one that must read the key back from disk. The test that
 * changes VELMORA_KEY_FILE puts it back, since the environment is shared by the whole process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/crypto/Secrets.h"
#include "support/scratch.h"

using namespace velmora::crypto;

TEST(SecretBox, SealsAndOpensWithTheSameKeyFileOnly) {
    velmora::test::TempDir dir;
    // The keys folder does not exist yet, so the constructor has to create it as well as the file.
    auto keyFile = dir / "keys/secret.key";
    SecretBox box(keyFile);
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (std::string plain : {"", "p@ss;word'", "كلمة السر"}) {
        auto sealed = box.Seal(plain);
        EXPECT_TRUE(SecretBox::IsSealed(sealed));
        // Searching for an empty string matches at position 0, so the empty case looks for a \x01
        // byte instead.
        EXPECT_EQ(sealed.find(plain.empty() ? "\x01" : plain), std::string::npos);
        EXPECT_EQ(box.Open(sealed), plain);
        EXPECT_EQ(SecretBox(keyFile).Open(sealed), plain);  // key reloaded from file
    }
    EXPECT_NE(box.Seal("x"), box.Seal("x"));  // fresh nonce each time

    SecretBox other(dir / "other.key");
    EXPECT_EQ(other.Open(box.Seal("x")), std::nullopt);
    EXPECT_EQ(box.Open("enc1:not base64!"), std::nullopt);
    // Text without the sealed prefix comes back unchanged, whereas a bad payload after enc1: gives
    // nullopt.
    EXPECT_EQ(box.Open("legacy clear value"), "legacy clear value");
}

TEST(SecretBox, AKeyFileThatIsThereButUnusableIsRefusedByName) {
    velmora::test::TempDir dir;
    std::filesystem::create_directories(dir / "folder.key");
    std::ofstream(dir / "short.key") << "short";
    std::ofstream(dir / "long.key") << std::string(33, 'k');
    std::ofstream(dir / "empty.key");
    // One byte shorter than long.key, and expected to fail on its mode rather than its length.
    std::ofstream(dir / "locked.key") << std::string(32, 'k');
    std::filesystem::permissions(dir / "locked.key", std::filesystem::perms::none);
    std::ofstream(dir / "plain") << "a file";
    struct Case {
        std::filesystem::path file;
        std::string says;
    };
    std::vector<Case> cases = {
        {dir / "short.key", "is not a valid key"},
        {dir / "long.key", "is not a valid key"},
        {dir / "empty.key", "is not a valid key"},
        {dir / "folder.key", "is not a file"},
        // Reading it fails although it opens: what an unreadable disk block looks like.
        {"/proc/self/mem", "cannot be read"},
        {dir / "plain" / "secret.key", "cannot be"},
    };
    // Root reads any file whatever its mode.
    if (::geteuid() != 0) cases.push_back({dir / "locked.key", "cannot be read"});
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            SecretBox box(c.file);
            ADD_FAILURE() << "taken as a key";
        } catch (const std::runtime_error& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
            // The console must say which file to put right.
            EXPECT_NE(what.find(c.file.string()), std::string::npos) << what;
        }
    }
}

TEST(SecretBox, AMissingKeyIsCreatedWithoutOpeningUpItsFolder) {
    velmora::test::TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    SecretBox box(dir / "secret.key");
    struct stat st {};
    ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);  // a program folder stays as it is
    ASSERT_EQ(::stat((dir / "secret.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(SecretBox(dir / "secret.key").Open(box.Seal("x")), "x");
    EXPECT_FALSE(std::filesystem::exists(dir / "secret.key.tmp"));
}

TEST(SecretBox, TheKeyFileIsTheInstallationsUnlessTestsNameTheirOwn) {
    const char* before = std::getenv("VELMORA_KEY_FILE");
    // Copied because the setenv and unsetenv calls below may invalidate the pointer getenv
    // returned.
    const std::string saved = before ? before : "";
    ::unsetenv("VELMORA_KEY_FILE");
    EXPECT_EQ(KeyFileLocation("/opt/velmora/secret.key"), "/opt/velmora/secret.key");
    ::setenv("VELMORA_KEY_FILE", "/tmp/test.key", 1);
    EXPECT_EQ(KeyFileLocation("/opt/velmora/secret.key"), "/tmp/test.key");
    // Tests the pointer, not the copy, because an unset variable and an empty one both leave saved
    // empty.
    if (before) {
        ::setenv("VELMORA_KEY_FILE", saved.c_str(), 1);
    } else {
        ::unsetenv("VELMORA_KEY_FILE");
    }
}

TEST(Passwords, Argon2idHashesVerify) {
    auto h = HashPassword("s3cret");
    EXPECT_TRUE(IsPasswordHash(h));
    EXPECT_TRUE(VerifyPassword(h, "s3cret"));
    EXPECT_FALSE(VerifyPassword(h, "s3creT"));
    EXPECT_FALSE(VerifyPassword("BGCGDG", "abc"));  // not a hash: never accepted here
    EXPECT_FALSE(PasswordNeedsRehash(h));
    EXPECT_LE(h.size(), 255u);
}
