// The seal registry's stand-in: an HTTPS server of a test CA that requires
// the registry client's certificate and answers from a script, with the
// registry client's settings pointed at it while the object lives.
#pragma once

#include "LoopbackHttpServer.h"
#include "clients/avouch/RegistryQuery.h"
#include "TestCa.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <sys/stat.h>

#include <string>

namespace qel::test {

struct RegistryStandIn {
    static constexpr const char *kSecret = "Abc123Def456Ghi7";

    RegistryStandIn()
    {
        const std::string secretFile = dir.file("registry-secret");
        write_file(secretFile, std::string(kSecret) + "\n");
        chmod(secretFile.c_str(), 0600);
        env.set("QEL_HTTP_CA_FILE", ca.CaFile());
        env.set(avouch::kRegistryServerSetting, "127.0.0.1");
        env.set(avouch::kRegistryPortSetting, std::to_string(registry.Port()));
        env.set(avouch::kRegistrySecretFileSetting, secretFile);
        env.set(avouch::kRegistryCertFileSetting, client.certFile);
        env.set(avouch::kRegistryKeyFileSetting, client.keyFile);
    }

    // The registry's answer to a token request that grants one.
    static std::string TokenAnswer(const std::string &token = "0f9a-token")
    {
        return "{\"access_token\":\"" + token + "\",\"token_type\":\"bearer\",\"expires_in\":3600}";
    }

    ScopedEnvironment env;
    TempDir dir;
    TestCa ca{dir.path().string(), "registry"};
    PemPair server = ca.IssueServer("registry-server");
    PemPair client = ca.IssueClient("qelserver", "seal registry client");
    LoopbackHttpServer registry{
        {server.certFile, server.keyFile, ca.CaFile(), LoopbackHttpServer::ClientCertificate::Required}};
};

} // namespace qel::test
