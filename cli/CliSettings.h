#pragma once
// The settings tervax-cli shares with the program: the program password's
// digest and the archive password, read from and written to the same
// registry values (and nothing else, so the program's own entries such as
// its path stay as the program wrote them).
#include <string>

namespace cli {

std::string StoredPasswordDigest();
bool StorePasswordDigest(const std::string& digest);
std::string ArchivePassword();
// MD5 hex of the password's bytes, as the program stores it.
std::string PasswordDigest(const std::string& password);

}  // namespace cli
