// Signing jobs: the client started from its argument vector as the session
// user (or, for a service that is not root, as the service's own child),
// with a job file only that user can read, removed when the client ends.
#include "services/docservice/JobLaunch.h"
#include "services/docservice/Login.h"
#include "RunningService.h"
#include "tests/services/support/WsTestClient.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace qel;
using namespace std::chrono_literals;
using qel::wire::Json;
using qel::wire::get_int;
using qel::wire::get_string;

// The job that every test sends: four URLs, a page number and a keyword. Later tests edit parsed
// copies of it.
const char *job_request = R"({"req":"ws_SignProEx","ctx":"job-7","openURL":"http://h/open","saveURL":"http://h/save",
	"xeroxURL":"http://h/xerox","signURL":"http://h/sign","page":2,"signOnKW":"Seal","tsOnKW":"","signNeedCnt":1})";

// Non-string items become "?", so a wrong argv or env shows up in the comparison instead of
// reading a null valuestring.
std::vector<std::string> Strings(const cJSON *array)
{
	std::vector<std::string> out;
	const cJSON *item = nullptr;
	// cJSON_ArrayForEach over a null array runs no iterations, so a missing key gives an empty
	// vector.
	cJSON_ArrayForEach(item, array)
		out.emplace_back(cJSON_IsString(item) ? item->valuestring : "?");
	return out;
}

// Matches on the suffix of the full path string.
std::vector<fs::path> Files(const fs::path &dir, const std::string &suffix)
{
	std::vector<fs::path> found;
	for (const auto &entry : fs::directory_iterator(dir))
		if (entry.path().string().ends_with(suffix))
			found.push_back(entry.path());
	return found;
}

// The records of the clients started so far, waiting up to ten seconds for count.
std::vector<fs::path> Records(const fs::path &dir, size_t count)
{
	std::vector<fs::path> records;
	// Polls every 10 ms, up to 1000 times (about ten seconds). It may return fewer than count
	// records, so callers assert the size.
	for (int i = 0; i < 1000 && records.size() < count; i++) {
		// Sleeps before each look, so even a record that is already present costs 10 ms.
		std::this_thread::sleep_for(10ms);
		records = Files(dir, ".record");
	}
	return records;
}

// The job file a client was started with, and the token in it.
struct Job {
	fs::path file;
	std::string token;
};

Job JobOf(const fs::path &record)
{
	// The record is JSON whose "job" member is itself a JSON text, so it is parsed twice.
	const Json recorded(cJSON_Parse(test::read_file(record).c_str()));
	const Json job(cJSON_Parse(get_string(recorded.get(), "job")));
	const char *token = get_string(job.get(), docservice::job_token_key);
	const std::string text = record.string();
	// The job file's path is the record's path minus the 7 characters of ".record", e.g.
	// /t/$tmp_ab.record gives /t/$tmp_ab. A job without the token key gives "".
	return {text.substr(0, text.size() - 7), token ? token : ""};
}

class JobLaunch : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Opens the temporary folder to others, so a client running as nobody can reach paths
		// under it.
		chmod(dir.path().c_str(), 0755);
		settings = test::service_settings(dir);
		// QEL_JOB_RECORDER is copied to where the service looks for its client, so each launch
		// writes a .record file that describes how it was started.
		fs::copy_file(QEL_JOB_RECORDER, settings.client_program());
		settings.session_user = "nobody";
		settings.user_job_dir = dir.path() / "jobs";
		fs::create_directory(settings.user_job_dir);
		// With mode 0700 only the owner may enter the job folder; when running as root the folder
		// is then given to nobody.
		chmod(settings.user_job_dir.c_str(), 0700);
		const passwd *nobody = getpwnam("nobody");
		ASSERT_TRUE(nobody);
		// As root, the client must run as nobody. Otherwise the service cannot switch users, and
		// the client runs under the test's own uid.
		target_uid = as_root ? nobody->pw_uid : getuid();
		if (as_root) {
			ASSERT_EQ(chown(settings.user_job_dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
		}
	}

	// Job files and records appear in the user's job folder when running as root, and in the
	// transfer folder otherwise.
	fs::path JobFolder() const { return as_root ? settings.user_job_dir : settings.transfer_dir; }

	// Sends the job from a subscribed page: the push it heard, then the reply.
	std::pair<Json, Json> SendJob(test::RunningService &service, const std::string &request)
	{
		// The page subscribes first so it hears the push of its own job. The push is read before
		// the reply because the service sends them in that order.
		test::WsTestClient page(service.port());
		page.request(R"({"req":"ws_MsgBroadcastPush","push":1})");
		page.send(request);
		Json push = page.read_json();
		Json reply = page.read_json();
		return {std::move(push), std::move(reply)};
	}

	// Decided when each fixture is built, so the same tests check the root path or the non-root
	// path depending on who runs them.
	const bool as_root = geteuid() == 0;
	uid_t target_uid = 0;
	test::TempDir dir;
	docservice::DocServiceSettings settings;
};

TEST_F(JobLaunch, StartsTheClientWithTheJobFileAddressAndPort)
{
	test::RunningService service(settings);
	const auto [push, reply] = SendJob(service, job_request);
	ASSERT_TRUE(push && reply);
	EXPECT_EQ(get_int(reply.get(), "code"), 1);
	EXPECT_STREQ(get_string(reply.get(), "ctx"), "job-7");
	// The push's title is the request name without its "ws_" prefix.
	EXPECT_STREQ(get_string(push.get(), "title"), "SignProEx");
	const Json request(cJSON_Parse(job_request));
	// The push body must equal the request exactly, with case-sensitive keys.
	EXPECT_TRUE(cJSON_Compare(cJSON_GetObjectItem(push.get(), "body"), request.get(), true));

	const std::vector<fs::path> records = Records(JobFolder(), 1);
	ASSERT_EQ(records.size(), 1u);
	const Json record(cJSON_Parse(test::read_file(records[0]).c_str()));
	ASSERT_TRUE(record);
	const std::string job_file = records[0].string().substr(0, records[0].string().size() - 7);
	// argv holds the client program, the job file, the loopback address and the service's port.
	EXPECT_EQ(Strings(cJSON_GetObjectItem(record.get(), "argv")),
		(std::vector<std::string>{
			settings.client_program().string(), job_file, "127.0.0.1", std::to_string(service.port())}));
	EXPECT_TRUE(fs::path(job_file).filename().string().starts_with("$tmp_"));
	const Json job(cJSON_Parse(get_string(record.get(), "job")));
	const char *token = get_string(job.get(), docservice::job_token_key);
	ASSERT_TRUE(token);
	// The service adds a token of 32 lowercase hex digits to the job.
	EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}")));
	// Removing the token leaves exactly what must equal the request.
	cJSON_DeleteItemFromObject(job.get(), docservice::job_token_key);
	EXPECT_TRUE(cJSON_Compare(job.get(), request.get(), true)) << "the job file holds the request as it came";
	// The job file must have mode 0600 and be owned by the target user, and the client's real and
	// effective uids must both be that user's.
	EXPECT_EQ(get_int(record.get(), "jobMode"), 0600);
	EXPECT_EQ(get_int(record.get(), "jobOwner"), static_cast<int>(target_uid));
	EXPECT_EQ(get_int(record.get(), "uid"), static_cast<int>(target_uid));
	EXPECT_EQ(get_int(record.get(), "euid"), static_cast<int>(target_uid));
	// The client starts as the leader of its own session.
	EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(record.get(), "sessionLeader")));
	EXPECT_EQ(get_int(record.get(), "openDescriptors"), 0) << "no socket or file of the service reaches the client";
	if (as_root) {
		const passwd *nobody = getpwnam("nobody");
		EXPECT_EQ(get_int(record.get(), "gid"), static_cast<int>(nobody->pw_gid));
		// Room for 64 groups; getgrouplist sets count to the number it wrote.
		std::vector<gid_t> groups(64);
		int count = static_cast<int>(groups.size());
		getgrouplist("nobody", nobody->pw_gid, groups.data(), &count);
		std::vector<int> expected(groups.begin(), groups.begin() + count), got;
		const cJSON *group = nullptr;
		cJSON_ArrayForEach(group, cJSON_GetObjectItem(record.get(), "groups"))
			got.push_back(group->valueint);
		// Both sides are sorted, since the order of groups is not part of the check.
		std::sort(expected.begin(), expected.end());
		std::sort(got.begin(), got.end());
		EXPECT_EQ(got, expected);
		const std::string home = nobody->pw_dir;
		// As root, the environment is exactly four entries: nobody's home directory, a fixed PATH,
		// the display, and an Xauthority file under that home.
		EXPECT_EQ(Strings(cJSON_GetObjectItem(record.get(), "env")),
			(std::vector<std::string>{"HOME=" + home, "PATH=/usr/local/bin:/usr/bin:/bin", "DISPLAY=:0",
				"XAUTHORITY=" + home + "/.Xauthority"}));
	}

	// The job ends with its client: the service reaps it and removes the file.
	for (int i = 0; i < 1000 && fs::exists(job_file); i++)
		std::this_thread::sleep_for(10ms);
	EXPECT_FALSE(fs::exists(job_file));
}

// Another page hears nothing of a job; the job goes to the page that sent
// it, to the client started for it (by the token of its job file) and to a
// logged-in client, never with a PIN.
TEST_F(JobLaunch, AJobReachesOnlyItsClientsAndThePageThatSentItWithoutPins)
{
	// A login file for "operator" is loaded and handed to the service, so a connection can
	// register with the MD5 of "s3cret".
	settings.login_file = dir.file("service.login");
	std::string problem;
	ASSERT_TRUE(docservice::write_login_file(settings.login_file, "operator", "s3cret", problem)) << problem;
	const auto login = docservice::LoginCheck::load(settings.login_file, problem);
	ASSERT_TRUE(login) << problem;
	test::RunningService service(settings, docservice::document_service_commands(), &*login);

	// Two jobs: the client of the first has ended, the second's stays.
	test::WsTestClient first_page(service.port());
	ASSERT_EQ(get_int(first_page.request(job_request).get(), "code"), 1);
	ASSERT_EQ(Records(JobFolder(), 1).size(), 1u);
	const Job ended = JobOf(Records(JobFolder(), 1)[0]);
	// Waiting until the first job file is gone makes its token the token of a client that has
	// ended.
	for (int i = 0; i < 1000 && fs::exists(ended.file); i++)
		std::this_thread::sleep_for(10ms);
	ASSERT_FALSE(fs::exists(ended.file)) << "reaped";
	Json staying(cJSON_Parse(job_request));
	// recorderWaits keeps this client running until a ".release" file appears beside its job file;
	// the test writes that file at its end.
	cJSON_AddTrueToObject(staying.get(), "recorderWaits");
	ASSERT_EQ(get_int(first_page.request(wire::print_json(staying.get(), false)).get(), "code"), 1);
	std::optional<Job> running;
	// Of the two records, the one whose job file differs from the ended one belongs to the running
	// client.
	for (const fs::path &record : Records(JobFolder(), 2))
		if (JobOf(record).file != ended.file)
			running = JobOf(record);
	ASSERT_TRUE(running);
	const std::string token = running->token;

	struct Listener {
		const char *who;
		std::string subscription; // ws_MsgBroadcastPush with what this connection presents
		bool logs_in;
		bool hears;
	};
	const std::string md5 = docservice::md5_text("s3cret");
	// Two listeners should hear the job: the running client, by its token, and the logged-in
	// connection. A plain page, a made-up token and an ended client's token should not.
	const Listener listeners[] = {
		{"the client started for the job", R"({"req":"ws_MsgBroadcastPush","push":1,"jobToken":")" + token + "\"}",
			false, true},
		{"a logged-in client", R"({"req":"ws_MsgBroadcastPush","push":1})", true, true},
		{"another page", R"({"req":"ws_MsgBroadcastPush","push":1})", false, false},
		{"a page with a made-up token",
			R"({"req":"ws_MsgBroadcastPush","push":1,"jobToken":"00000000000000000000000000000000"})", false, false},
		{"a page with the token of a client that ended",
			R"({"req":"ws_MsgBroadcastPush","push":1,"jobToken":")" + ended.token + "\"}", false, false},
	};
	std::vector<std::unique_ptr<test::WsTestClient>> connections;
	for (const Listener &listener : listeners) {
		connections.push_back(std::make_unique<test::WsTestClient>(service.port()));
		if (listener.logs_in) {
			const Json login =
				connections.back()->request(R"({"req":"ws_Register","usr":"operator","pwdMd5":")" + md5 + "\"}");
			ASSERT_EQ(get_int(login.get(), "code"), 1);
		}
		// Each connection subscribes after any login, so what it presents when subscribing decides
		// what it hears.
		ASSERT_EQ(get_int(connections.back()->request(listener.subscription).get(), "code"), 1);
	}

	// A page's job with PINs and passwords in it, at the top and deeper
	// down, under names that hold pin, pwd, passw or passcode in any case.
	const struct {
		// Values starting with S- must disappear everywhere, while K- values must survive. This
		// separates removing secrets from removing everything.
		const char *value;
		bool secret;
	} values[] = {
		{"S-pin", true},
		{"S-pinCode", true},
		{"S-PIN", true},
		{"S-password", true},
		{"S-pwdMd5", true},
		{"S-userPasswd", true},
		{"S-Passcode", true},
		{"S-nested-Pin", true},
		{"S-in-array", true},
		{"K-signOnKW", false},
		{"K-sealName", false},
		{"K-sn", false},
	};
	Json second(cJSON_Parse(job_request));
	cJSON_ReplaceItemInObject(second.get(), "signOnKW", cJSON_CreateString("K-signOnKW"));
	// Seven secret keys at the top level, written in varied case.
	for (const char *key : {"pin", "pinCode", "PIN", "password", "pwdMd5", "userPasswd", "Passcode"})
		cJSON_AddStringToObject(second.get(), key, (std::string("S-") + key).c_str());
	// More secrets inside a nested object and inside an array element, placed beside ordinary seal
	// fields.
	cJSON_AddItemToObject(second.get(), "seal",
		cJSON_Parse(R"({"sn":"K-sn","sealName":"K-sealName","unlock":{"Pin":"S-nested-Pin"},
			"tries":[{"PASSWORD":"S-in-array"}]})"));
	const auto [push, reply] = SendJob(service, wire::print_json(second.get(), false));
	ASSERT_TRUE(push && reply);
	const std::string pushed = wire::print_json(push.get());
	for (const auto &[value, secret] : values)
		EXPECT_EQ(pushed.find(value) == std::string::npos, secret) << value << " in the page's own echo";
	EXPECT_EQ(pushed.find(token), std::string::npos) << "no client's token goes out";
	// Each connection is still answered; a push it heard comes before the answer.
	for (size_t k = 0; k < std::size(listeners); k++) {
		SCOPED_TRACE(listeners[k].who);
		// Heartbeats avoid waiting on a timeout to prove silence. A connection that heard the job
		// reads the push first and then the heartbeat reply; the others read only the reply.
		connections[k]->send(R"({"req":"ws_Heart","ctx":"h"})");
		const Json first = connections[k]->read_json();
		ASSERT_TRUE(first);
		EXPECT_EQ(get_string(first.get(), "title") != nullptr, listeners[k].hears);
		if (listeners[k].hears) {
			EXPECT_TRUE(cJSON_Compare(cJSON_GetObjectItem(first.get(), "body"), cJSON_GetObjectItem(push.get(), "body"),
				true));
			EXPECT_STREQ(get_string(connections[k]->read_json().get(), "rep"), "ws_Heart");
		} else {
			EXPECT_STREQ(get_string(first.get(), "rep"), "ws_Heart");
		}
	}
	// Three clients in all: the one that ended, the one still waiting, and the one started for
	// this job.
	const auto started = Records(JobFolder(), 3);
	ASSERT_EQ(started.size(), 3u);
	int with_the_rest = 0;
	for (const fs::path &file : started) {
		const std::string text = test::read_file(file);
		for (const auto &[value, secret] : values)
			EXPECT_FALSE(secret && text.find(value) != std::string::npos) << value << " in a job file";
		// Only the third job carries K-sealName, so exactly one record may hold it.
		with_the_rest += text.find("K-sealName") != std::string::npos ? 1 : 0;
	}
	EXPECT_EQ(with_the_rest, 1) << "the rest of the job stays in its file";
	// Lets the waiting client end.
	test::write_file(running->file.string() + ".release", "");
}

// A second page's job, with its own saveURL, reached the client started for
// the first page's job, which would have sent the second page's document
// where that page said. A client started for a job hears only the jobs of
// the page that launched it.
TEST_F(JobLaunch, AClientHearsOnlyTheJobsOfThePageThatLaunchedIt)
{
	const std::string page_a = "http://127.0.0.1:18001", page_b = "http://127.0.0.1:18002";
	// Both page origins are allowed; each page connection below presents one of them.
	settings.allowed_origins = {page_a, page_b};
	test::RunningService service(settings);
	// A job of each page whose client keeps running; its token by its saveURL.
	const auto waiting_job = [](const char *save_url) {
		Json job(cJSON_Parse(job_request));
		cJSON_ReplaceItemInObject(job.get(), "saveURL", cJSON_CreateString(save_url));
		cJSON_AddTrueToObject(job.get(), "recorderWaits");
		return wire::print_json(job.get(), false);
	};
	test::WsTestClient a(service.port(), page_a), b(service.port(), page_b);
	ASSERT_EQ(get_int(a.request(waiting_job("http://a/save")).get(), "code"), 1);
	ASSERT_EQ(get_int(b.request(waiting_job("http://b/save")).get(), "code"), 1);
	std::map<std::string, Job> clients;
	// Records are keyed by saveURL, so each page's client and token are known whatever order the
	// records appear in.
	for (const fs::path &record : Records(JobFolder(), 2)) {
		const Json recorded(cJSON_Parse(test::read_file(record).c_str()));
		const Json job(cJSON_Parse(get_string(recorded.get(), "job")));
		clients[get_string(job.get(), "saveURL")] = JobOf(record);
	}
	ASSERT_EQ(clients.size(), 2u);
	test::WsTestClient client_of_a(service.port()), client_of_b(service.port());
	// Each client subscribes with its own job token, as a launched client would.
	for (auto [client, save_url] : {std::pair{&client_of_a, "http://a/save"}, {&client_of_b, "http://b/save"}})
		ASSERT_EQ(get_int(client
							  ->request(R"({"req":"ws_MsgBroadcastPush","push":1,"jobToken":")" +
								  clients[save_url].token + "\"}")
							  .get(),
					  "code"),
			1);

	// Each page's next job: the first message each client hears next.
	for (auto [page, save_url] : {std::pair{&a, "http://a/next"}, {&b, "http://b/next"}}) {
		Json job(cJSON_Parse(job_request));
		cJSON_ReplaceItemInObject(job.get(), "saveURL", cJSON_CreateString(save_url));
		// The reply is not checked; the round only tests which client hears the push.
		page->request(wire::print_json(job.get(), false));
		for (test::WsTestClient *client : {&client_of_a, &client_of_b})
			client->send(R"({"req":"ws_Heart"})");
		const Json heard_by_a = client_of_a.read_json(), heard_by_b = client_of_b.read_json();
		const bool for_a = std::string(save_url).starts_with("http://a/");
		SCOPED_TRACE(save_url);
		EXPECT_EQ(get_string(heard_by_a.get(), "title") != nullptr, for_a);
		EXPECT_EQ(get_string(heard_by_b.get(), "title") != nullptr, !for_a);
		for (auto [client, heard] : {std::pair{&client_of_a, &heard_by_a}, {&client_of_b, &heard_by_b}}) {
			// A client that heard the push still has its heartbeat reply pending; it is read here
			// so the next round starts clean.
			if (get_string(heard->get(), "title")) {
				EXPECT_STREQ(get_string(client->read_json().get(), "rep"), "ws_Heart");
			}
		}
	}
	// Releases both waiting clients.
	for (const auto &[save_url, client] : clients)
		test::write_file(client.file.string() + ".release", "");
}

// Pages sending jobs in a loop start a few clients, not one each; other
// connections are answered meanwhile.
TEST_F(JobLaunch, ClientsStartAFewAtATime)
{
	test::RunningService service(settings);
	test::WsTestClient page(service.port()), other(service.port());
	int started = 0, refused = 0;
	// Twenty jobs back to back from one page. After each, another connection must still get its
	// heartbeat answered.
	for (int k = 0; k < 20; k++) {
		const int code = get_int(page.request(job_request).get(), "code").value_or(-1);
		started += code == 1;
		refused += code == 0;
		EXPECT_STREQ(get_string(other.request(R"({"req":"ws_Heart"})").get(), "rep"), "ws_Heart");
	}
	// The number of starts stays near launch_burst, and the remaining jobs are refused with "code"
	// 0.
	EXPECT_GE(started, docservice::JobLauncher::launch_burst);
	EXPECT_LE(started, docservice::JobLauncher::launch_burst + 1) << "one more at most, on a slow machine";
	EXPECT_EQ(started + refused, 20);
	// Each started job produced exactly one record.
	EXPECT_EQ(Records(JobFolder(), static_cast<size_t>(started)).size(), static_cast<size_t>(started));
}

TEST_F(JobLaunch, IncompleteJobsAndAMissingClientWriteNothing)
{
	test::RunningService service(settings);
	test::WsTestClient page(service.port());
	page.request(R"({"req":"ws_MsgBroadcastPush","push":1})");
	Json request(cJSON_Parse(job_request));
	// An empty xeroxURL, and then no xeroxURL at all, both refuse the job.
	cJSON_ReplaceItemInObject(request.get(), "xeroxURL", cJSON_CreateString(""));
	EXPECT_EQ(get_int(page.request(wire::print_json(request.get(), false)).get(), "code"), 0);
	cJSON_DeleteItemFromObject(request.get(), "xeroxURL");
	EXPECT_EQ(get_int(page.request(wire::print_json(request.get(), false)).get(), "code"), 0);
	// With the client program removed, even a complete job is refused.
	fs::remove(settings.client_program());
	EXPECT_EQ(get_int(page.request(job_request).get(), "code"), 0);
	// None of the refused jobs left a job file.
	EXPECT_TRUE(fs::is_empty(JobFolder()));
	EXPECT_FALSE(page.read(300ms)) << "no push without a job";
}

TEST_F(JobLaunch, AClientThatCannotStartIsReportedAndTheRunningOneStillHearsOfTheJob)
{
	// The file exists and is executable but cannot run. The push still goes out, yet the reply is
	// 0 and no job file remains.
	test::write_file(settings.client_program(), "not a program");
	chmod(settings.client_program().c_str(), 0755);
	test::RunningService service(settings);
	const auto [push, reply] = SendJob(service, job_request);
	EXPECT_STREQ(get_string(push.get(), "title"), "SignProEx");
	EXPECT_EQ(get_int(reply.get(), "code"), 0);
	EXPECT_TRUE(fs::is_empty(JobFolder()));
}

TEST(JobPlan, AsRootTheClientRunsOnlyAsTheSessionUser)
{
	test::TempDir dir;
	const passwd *nobody = getpwnam("nobody");
	ASSERT_TRUE(nobody);
	const std::string seat_with_nobody = dir.file("seat-nobody"), seat_with_root = dir.file("seat-root"),
					  seat_without = dir.file("seat-empty");
	// Seat files hold KEY=value lines, where ACTIVE_UID names the active user; the empty seat file
	// has no uid.
	test::write_file(seat_with_nobody, "ACTIVE=c2\nACTIVE_UID=" + std::to_string(nobody->pw_uid) + "\n");
	test::write_file(seat_with_root, "ACTIVE_UID=0\n");
	test::write_file(seat_without, "ACTIVE=\n");
	struct Case {
		const char *name;
		uid_t self;
		std::string user, seat;
		std::optional<uid_t> runs_as; // none: refused; self's own uid: a plain child
	};
	// As root, the client runs as a non-root user, named by the configuration or else by the
	// seat's ACTIVE_UID. Root, a missing uid, a missing seat file and an unknown user are refused.
	// A non-root service (self 1000) runs the client as a plain child.
	const Case cases[] = {
		{"the configured user", 0, "nobody", seat_without, nobody->pw_uid},
		{"the seat's active user", 0, "", seat_with_nobody, nobody->pw_uid},
		{"root as configured user", 0, "root", seat_without, std::nullopt},
		{"root on the seat", 0, "", seat_with_root, std::nullopt},
		{"nobody on the seat", 0, "", seat_without, std::nullopt},
		{"no seat file", 0, "", dir.file("missing"), std::nullopt},
		{"an unknown user", 0, "no-such-user-here", seat_with_nobody, std::nullopt},
		{"a service that is not root", 1000, "nobody", seat_with_nobody, 1000},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// Fresh settings for each case; only the job folder, the user and the seat file are set.
		docservice::JobSettings settings;
		settings.job_dir = dir.path() / "transfer";
		settings.session_user = c.user;
		settings.seat_file = c.seat;
		// plan_launch returns either a string, which means a refusal, or a LaunchPlan.
		const auto plan = docservice::plan_launch(settings, c.self);
		if (!c.runs_as) {
			EXPECT_TRUE(std::holds_alternative<std::string>(plan));
			continue;
		}
		ASSERT_TRUE(std::holds_alternative<docservice::LaunchPlan>(plan));
		const auto &launch = std::get<docservice::LaunchPlan>(plan);
		// A plain child switches no user, uses the configured job folder and gets no environment
		// of its own.
		if (*c.runs_as == c.self) {
			EXPECT_FALSE(launch.user);
			EXPECT_EQ(launch.job_dir, settings.job_dir);
			EXPECT_TRUE(launch.environment.empty());
		} else {
			ASSERT_TRUE(launch.user);
			EXPECT_EQ(launch.user->uid, *c.runs_as);
			// A switched user's jobs go to /run/user/<uid>, e.g. /run/user/65534 for uid 65534,
			// and the environment has four entries.
			EXPECT_EQ(launch.job_dir, fs::path("/run/user") / std::to_string(*c.runs_as));
			EXPECT_EQ(launch.environment.size(), 4u);
		}
	}
}

} // namespace
