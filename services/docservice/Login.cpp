/*
 * Loads, checks and writes the credentials of ws_Register. load opens the file without following a
 * final link and requires a regular file of the effective user, with no group or other access, of
 * at most 64 KiB. It then parses the user, the hex salt, the 32-byte hex hash and the iteration
 * count. accepts derives the hash from the given MD5 text with the stored salt and count.
 * write_login_file builds the same JSON layout with a fresh 16-byte salt.
 */
#include "Login.h"

#include "wire/Hex.h"
#include "wire/Json.h"
#include "platform/files/replace_file.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace qel::docservice {

namespace {

// The count write_login_file stores; load accepts any count from 1 to max_iterations.
constexpr int default_iterations = 20000;
constexpr int max_iterations = 10000000;
constexpr size_t hash_size = 32;
constexpr size_t max_file_size = 64 * 1024;

// A missing key and a value from_hex refuses or decodes to nothing both give none.
std::optional<std::vector<unsigned char>> hex_field(const cJSON *root, const char *key)
{
	const char *text = wire::get_string(root, key);
	auto bytes = text ? wire::from_hex(text) : std::nullopt;
	if (!bytes || bytes->empty())
		return std::nullopt;
	return bytes;
}

std::vector<unsigned char> derive(std::string_view md5, const std::vector<unsigned char> &salt, int iterations)
{
	// Returns an empty vector when derivation fails. Its size then differs from hash_, so accepts
	// refuses.
	std::vector<unsigned char> out(hash_size);
	if (PKCS5_PBKDF2_HMAC(md5.data(), static_cast<int>(md5.size()), salt.data(), static_cast<int>(salt.size()),
			iterations, EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1)
		out.clear();
	return out;
}

} // namespace

std::string md5_text(std::string_view text)
{
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned length = 0;
	if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1)
		return {};
	// The 16 MD5 bytes become 32 hexadecimal characters.
	return wire::to_hex(digest, length);
}

std::optional<LoginCheck> LoginCheck::load(const std::filesystem::path &file, std::string &problem)
{
	const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0) {
		problem = "no login file " + file.string();
		return std::nullopt;
	}
	struct stat info;
	std::string text;
	if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
		(info.st_mode & (S_IRWXG | S_IRWXO)) != 0 || info.st_size > static_cast<off_t>(max_file_size)) {
		close(fd);
		problem =
			"login file " + file.string() + " ignored: it must be a file of this user that only its owner can read";
		return std::nullopt;
	}
	// The size from fstat is read in one call; a shorter read, as from a file that shrank, is
	// refused.
	text.resize(static_cast<size_t>(info.st_size));
	const ssize_t got = read(fd, text.data(), text.size());
	close(fd);
	if (got != static_cast<ssize_t>(text.size())) {
		problem = "cannot read login file " + file.string();
		return std::nullopt;
	}
	const wire::Json root = wire::parse_frame(text);
	LoginCheck check;
	const char *user = wire::get_string(root.get(), "usr");
	auto salt = hex_field(root.get(), "salt");
	auto hash = hex_field(root.get(), "hash");
	// The count bounds the work of each accepts call: at 10000000, one check costs 500 times the
	// default 20000.
	const auto iterations = wire::get_int(root.get(), "iterations");
	if (!user || !salt || !hash || hash->size() != hash_size || !iterations || *iterations < 1 ||
		*iterations > max_iterations) {
		problem = "login file " + file.string() + " is malformed";
		return std::nullopt;
	}
	check.user_ = user;
	check.salt_ = std::move(*salt);
	check.hash_ = std::move(*hash);
	check.iterations_ = *iterations;
	return check;
}

bool LoginCheck::accepts(std::string_view user, std::string_view md5) const
{
	const std::vector<unsigned char> hash = derive(md5, salt_, iterations_);
	// Both comparisons run before the results are combined, so a wrong user costs the same
	// derivation and time as a wrong password.
	const bool same_hash = hash.size() == hash_.size() && CRYPTO_memcmp(hash.data(), hash_.data(), hash.size()) == 0;
	const bool same_user = user.size() == user_.size() && CRYPTO_memcmp(user.data(), user_.data(), user.size()) == 0;
	return same_hash && same_user;
}

bool write_login_file(const std::filesystem::path &file, std::string_view user, std::string_view password,
	std::string &problem)
{
	std::vector<unsigned char> salt(16);
	if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
		problem = "no random bytes";
		return false;
	}
	std::string md5 = md5_text(password);
	const std::vector<unsigned char> hash = derive(md5, salt, default_iterations);
	// The MD5 text is wiped once it is derived; the password itself is the caller's view and is
	// left as it is.
	OPENSSL_cleanse(md5.data(), md5.size());
	wire::Json root(cJSON_CreateObject());
	cJSON_AddStringToObject(root.get(), "usr", std::string(user).c_str());
	cJSON_AddStringToObject(root.get(), "salt", wire::to_hex(salt.data(), salt.size()).c_str());
	cJSON_AddNumberToObject(root.get(), "iterations", default_iterations);
	cJSON_AddStringToObject(root.get(), "hash", wire::to_hex(hash.data(), hash.size()).c_str());
	const std::string text = wire::print_json(root.get());

	// An empty hash from a failed derivation writes nothing. Otherwise the text goes through
	// write_file_atomically with the replace flag and mode 0600.
	if (hash.empty() ||
		write_file_atomically(file.c_str(), text.data(), text.size(), S_IRUSR | S_IWUSR, WRITE_FILE_REPLACE) != 0) {
		problem = "cannot write " + file.string();
		return false;
	}
	return true;
}

} // namespace qel::docservice
