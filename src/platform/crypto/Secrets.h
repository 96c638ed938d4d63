#pragma once

// Stored secrets and passwords. Secrets (connection, mail and document-library passwords)
// are sealed with a key kept in a file of its own, outside the database, the settings
// files and the storage root; user passwords are kept as Argon2id strings.

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::crypto {

class SecretBox {
public:
    // Loads the key file, creating it (mode 0600, a new folder 0700) when missing. Throws
    // std::runtime_error, naming the file, when it exists but cannot be read or is not a
    // key, or cannot be created.
    explicit SecretBox(const std::filesystem::path& keyFile);

    // "enc1:" + Base64 of nonce and ciphertext.
    std::string Seal(const std::string& plain) const;
    // The plain text, or nullopt when the text is sealed but does not open with this key.
    // A text without the sealed prefix is returned as it is (values stored before sealing).
    std::optional<std::string> Open(const std::string& stored) const;
    static bool IsSealed(const std::string& stored);

private:
    std::string key_;
};

// The key file to use: $VELMORA_KEY_FILE when set (tests keep a key of their own), else
// the installation's.
std::filesystem::path KeyFileLocation(const std::filesystem::path& installed);

std::string HashPassword(const std::string& password);
bool VerifyPassword(const std::string& hash, const std::string& password);
bool IsPasswordHash(const std::string& stored);
bool PasswordNeedsRehash(const std::string& hash);

}  // namespace velmora::crypto
