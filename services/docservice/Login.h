// The login of ws_Register: a user name and the lower-case hexadecimal MD5 of
// the password, kept as a salted PBKDF2-HMAC-SHA256 of that MD5 text in a
// JSON file that only its owner may read, and compared in constant time.
#ifndef QEL_DOCSERVICE_LOGIN_H
#define QEL_DOCSERVICE_LOGIN_H

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::docservice {

// Refused logins checked at once, and the time after which one more is
// checked: for each connection, and for each page (or native client user)
// across its connections, so that one page guessing keeps no other out.
inline constexpr int login_failure_burst = 5;
inline constexpr std::chrono::seconds login_failure_interval{3};

class LoginCheck
{
public:
	// The credentials of the file, or none (the reason in problem): missing,
	// not a regular file of this user, readable or writable by others, or
	// malformed.
	static std::optional<LoginCheck> load(const std::filesystem::path &file, std::string &problem);

	bool accepts(std::string_view user, std::string_view md5_text) const;

private:
	std::string user_;
	std::vector<unsigned char> salt_, hash_;
	int iterations_ = 0;
};

// Writes the file for user and password, mode 0600, replacing it whole.
bool write_login_file(const std::filesystem::path &file, std::string_view user, std::string_view password,
	std::string &problem);

// Lower-case hexadecimal MD5 of text, as clients send "pwdMd5".
std::string md5_text(std::string_view text);

} // namespace qel::docservice

#endif
