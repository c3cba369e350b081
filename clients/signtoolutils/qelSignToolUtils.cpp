// The exported functions of qelSignToolUtils: HTTP requests through
// CClientHttpM and SM3 digests through the shared SM3 source. Each runs
// behind the exception barrier and answers its failure value when C++ fails
// inside it.
#include "qelSignToolUtils.h"

#include "CClientHttpM.h"
#include "platform/barrier/exception_barrier.h"
#include "sm3/sm3.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using qel::CClientHttpM;

// The reply up to its first zero byte in a new zero-filled buffer; null when
// there is no reply.
char *ReplyText(const CClientHttpM &client)
{
    const std::string &reply = client.Reply();
    if (reply.empty())
        return nullptr;
    char *text = static_cast<char *>(std::calloc(reply.size() + 1, 1));
    if (text)
        std::memcpy(text, reply.data(), strnlen(reply.data(), reply.size()));
    return text;
}

} // namespace

extern "C" {

char *qelHttpPost(const char *url, const char *body, const char *certPath, const char *keyPath)
{
    return qel::RunGuardedOr(nullptr, [&] {
        CClientHttpM client(certPath, keyPath);
        client.Post(url, body);
        return ReplyText(client);
    });
}

char *qelHttpGet(const char *url, const char *certPath, const char *keyPath)
{
    return qel::RunGuardedOr(nullptr, [&] {
        CClientHttpM client(certPath, keyPath);
        client.Get(url);
        return ReplyText(client);
    });
}

sm3_ctx *qelSM3HashInit(const unsigned char *key, int keyLength, const char *userId)
{
    return qel::RunGuardedOr(nullptr, [&]() -> sm3_ctx * {
        sm3_ctx *ctx = new (std::nothrow) sm3_ctx;
        if (!ctx)
            return nullptr;
        if (key && keyLength && userId) {
            if (keyLength != 1 + 2 * SM2_COORDINATE_LENGTH ||
                !sm3_init_z(ctx, userId, key + 1, key + 1 + SM2_COORDINATE_LENGTH)) {
                delete ctx;
                return nullptr;
            }
        } else {
            sm3_init(ctx);
        }
        return ctx;
    });
}

int qelSM3HashUpdate(sm3_ctx *ctx, const unsigned char *data, size_t length)
{
    return qel::RunGuardedOr(0, [&] {
        if (ctx && data)
            sm3_update(ctx, data, length);
        return 0;
    });
}

int qelSM3HashFinal(sm3_ctx *ctx, unsigned char *out, int *length)
{
    return qel::RunGuardedOr(-1, [&] {
        if (!ctx || !out || !length || *length < SM3_DIGEST_LENGTH)
            return -1;
        *length = SM3_DIGEST_LENGTH;
        sm3_final(ctx, out);
        delete ctx;
        return 0;
    });
}

} // extern "C"
