#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/crypto/Secrets.h"
#include "support/scratch.h"

using namespace velmora::crypto;

TEST(SecretBox, SealsAndOpensWithTheSameKeyFileOnly) {
    velmora::test::TempDir dir;
    auto keyFile = dir / "keys/secret.key";
    SecretBox box(keyFile);
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (std::string plain : {"", "p@ss;word'", "كلمة السر"}) {
        auto sealed = box.Seal(plain);
        EXPECT_TRUE(SecretBox::IsSealed(sealed));
        EXPECT_EQ(sealed.find(plain.empty() ? "\x01" : plain), std::string::npos);
        EXPECT_EQ(box.Open(sealed), plain);
        EXPECT_EQ(SecretBox(keyFile).Open(sealed), plain);  // key reloaded from file
    }
    EXPECT_NE(box.Seal("x"), box.Seal("x"));  // fresh nonce each time

    SecretBox other(dir / "other.key");
    EXPECT_EQ(other.Open(box.Seal("x")), std::nullopt);
    EXPECT_EQ(box.Open("enc1:not base64!"), std::nullopt);
    EXPECT_EQ(box.Open("legacy clear value"), "legacy clear value");
}

TEST(SecretBox, RefusesAFileThatIsNotAKey) {
    velmora::test::TempDir dir;
    {
        std::ofstream(dir / "bad.key") << "short";
    }
    EXPECT_THROW(SecretBox(dir / "bad.key"), std::runtime_error);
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
