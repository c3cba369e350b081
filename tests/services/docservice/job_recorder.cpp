// Stands in for the desktop client in job-launch tests: writes what it was
// started with (arguments, ids, groups, environment, session, and the job
// file as it found it) to "<job file>.record" as JSON, then exits; a job
// with "recorderWaits": true keeps it running until "<job file>.release"
// appears (or a minute passed).
#include <cjson/cJSON.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <iterator>
#include <string>
#include <vector>

extern char **environ;

int main(int argc, char **argv)
{
	if (argc < 2)
		return 2;
	cJSON *record = cJSON_CreateObject();
	cJSON *args = cJSON_AddArrayToObject(record, "argv");
	for (int i = 0; i < argc; i++)
		cJSON_AddItemToArray(args, cJSON_CreateString(argv[i]));
	cJSON_AddNumberToObject(record, "uid", getuid());
	cJSON_AddNumberToObject(record, "euid", geteuid());
	cJSON_AddNumberToObject(record, "gid", getgid());
	std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
	groups.resize(static_cast<size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
	cJSON *group_list = cJSON_AddArrayToObject(record, "groups");
	for (gid_t group : groups)
		cJSON_AddItemToArray(group_list, cJSON_CreateNumber(group));
	cJSON *env = cJSON_AddArrayToObject(record, "env");
	for (char **entry = environ; *entry; entry++)
		cJSON_AddItemToArray(env, cJSON_CreateString(*entry));
	cJSON_AddBoolToObject(record, "sessionLeader", getsid(0) == getpid());
	int open_descriptors = 0;
	for (int fd = 3; fd < 1024; fd++)
		open_descriptors += fcntl(fd, F_GETFD) != -1;
	cJSON_AddNumberToObject(record, "openDescriptors", open_descriptors);
	struct stat info;
	if (stat(argv[1], &info) == 0) {
		cJSON_AddNumberToObject(record, "jobMode", info.st_mode & 07777);
		cJSON_AddNumberToObject(record, "jobOwner", info.st_uid);
	}
	std::ifstream job(argv[1], std::ios::binary);
	const std::string job_text(std::istreambuf_iterator<char>(job), {});
	if (job)
		cJSON_AddStringToObject(record, "job", job_text.c_str());
	cJSON *parsed = cJSON_Parse(job_text.c_str());
	const bool waits = cJSON_IsTrue(cJSON_GetObjectItem(parsed, "recorderWaits"));
	cJSON_Delete(parsed);

	char *text = cJSON_Print(record);
	const std::string path = std::string(argv[1]) + ".record", temp = path + ".part";
	std::FILE *out = std::fopen(temp.c_str(), "w");
	if (!out)
		return 3;
	std::fputs(text, out);
	std::fclose(out);
	std::rename(temp.c_str(), path.c_str());
	cJSON_free(text);
	cJSON_Delete(record);
	const std::string release = std::string(argv[1]) + ".release";
	for (int i = 0; waits && i < 6000 && stat(release.c_str(), &info) != 0; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	return 0;
}
